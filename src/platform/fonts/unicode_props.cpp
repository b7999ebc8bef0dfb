/*
 * Asks HarfBuzz's default Unicode functions for a character's script and general category, and
 * folds the two into one CharProps.
 */
#include "platform/fonts/unicode_props.h"

#include <hb.h>

namespace wm {

CharProps charProps(char32_t c) {
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  CharProps props;
  const hb_script_t script = hb_unicode_script(funcs, c);
  props.scriptTag = hb_script_to_iso15924_tag(script);
  props.commonScript = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
                       script == HB_SCRIPT_UNKNOWN || script == HB_SCRIPT_INVALID;
  if (!props.commonScript) {
    // HarfBuzz answers "invalid" for a few scripts written either way, such as Runic; those count
    // as left to right here.
    props.direction = hb_script_get_horizontal_direction(script) == HB_DIRECTION_RTL
                          ? ScriptDirection::rightToLeft
                          : ScriptDirection::leftToRight;
  }
  // Category goes before script: U+0301 has the Inherited script yet becomes a mark, not neutral.
  switch (hb_unicode_general_category(funcs, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
      props.charClass = CharClass::mark;
      break;
    case HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER:
      props.charClass = CharClass::digit;
      break;
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
      props.charClass = CharClass::format;
      break;
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
      props.charClass = CharClass::control;
      break;
    default:
      // Punctuation that belongs to one script, such as the Hebrew maqaf U+05BE, lands here as a
      // letter; a space, being Common, is neutral.
      props.charClass = props.commonScript ? CharClass::neutral : CharClass::letter;
      break;
  }
  return props;
}

}  // namespace wm
