// The watermark backend's two decisions, without a server: the device URI that carries the real
// one (a password stays where cupsd hides it), and which jobs may reach the printer of a queue
// whose watermark is required.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_uri.h"
#include "job_gate.h"
#include "ppd_fixtures.h"
#include "ppd_watermark.h"

namespace wm::queue {
namespace {

TEST(DeviceUri, TheRealUriRidesInsideAndItsPasswordStaysInTheUserInfo) {
  struct Case {
    std::string real;
    std::string wrapped;
  };
  const std::vector<Case> cases = {
      {"ipp://printer.example/ipp/print",
       "watermark://device/ipp%3A%2F%2Fprinter.example%2Fipp%2Fprint"},
      {"ipp://alice:s3cret@host:631/printers/q",
       "watermark://alice:s3cret@device/ipp%3A%2F%2F%40host%3A631%2Fprinters%2Fq"},
      {"usb://HP/LaserJet%201020?serial=X1",
       "watermark://device/usb%3A%2F%2FHP%2FLaserJet%25201020%3Fserial%3DX1"},
      {"socket://10.0.0.5:9100", "watermark://device/socket%3A%2F%2F10.0.0.5%3A9100"},
      {"hp:/usb/OfficeJet?serial=1", "watermark://device/hp%3A%2Fusb%2FOfficeJet%3Fserial%3D1"},
      {"smb://u%40d:p%3Aw@workgroup/server/share",
       "watermark://u%40d:p%3Aw@device/smb%3A%2F%2F%40workgroup%2Fserver%2Fshare"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.real);
    EXPECT_EQ(wrapDeviceUri(c.real), c.wrapped);
    EXPECT_TRUE(isWatermarkDeviceUri(c.wrapped));
    const auto real = unwrapDeviceUri(c.wrapped);
    ASSERT_TRUE(real.has_value());
    EXPECT_EQ(real->uri, c.real);
    EXPECT_FALSE(real->credentialsHidden);
    // What every client sees of it (cupsd leaves the user info out) keeps no password, and says
    // that one was there.
    const auto shown = unwrapDeviceUri(withoutCredentials(c.wrapped));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->uri, withoutCredentials(c.real));
    EXPECT_EQ(shown->credentialsHidden, withoutCredentials(c.real) != c.real);
    EXPECT_EQ(withoutCredentials(c.wrapped).find("s3cret"), std::string::npos);
  }
  EXPECT_EQ(uriScheme("ipp://x"), "ipp");
  EXPECT_EQ(uriScheme("no scheme"), "");
  for (const char* bad :
       {"ipp://device/x", "watermark://other/ipp%3A%2F%2Fx", "watermark://device/",
        "watermark://device/%ZZ", "watermark://device/watermark%3A%2F%2Fdevice%2Fx",
        "watermark://alice@device/ipp%3A%2F%2Fhost"}) {
    EXPECT_FALSE(unwrapDeviceUri(bad).has_value()) << bad;
  }
}

TEST(JobGate, OnlyJobsThatPassedAWatermarkStepReachTheDevice) {
  EnableRequest r;
  r.textKeys = {"CONFIDENTIAL"};
  r.require = true;
  const std::string required = enableWatermark(test::driverlessPpd(), r).value().ppd;
  r.require = false;
  const std::string optional = enableWatermark(test::driverlessPpd(), r).value().ppd;
  r.require = true;
  const std::string raster = enableWatermark(test::driverlessRasterPpd(), r).value().ppd;
  const std::string postscript = enableWatermark(test::postscriptPpd(), r).value().ppd;
  // A hand edit that lets cupsd pipe a job's later documents into the backend unchecked.
  std::string piped = required;
  piped.replace(piped.find("*cupsSingleFile: True"), 21, "*cupsSingleFile: False");
  // A hand edit that lets PDF past the step again.
  std::string opened = required;
  opened.replace(opened.find("*%watermark-queue-off *cupsFilter2: \"application/vnd.cups-pdf"), 22,
                 "");
  // A PPD libcups cannot read (its first line is gone): whether it requires cannot be known.
  const std::string unreadable = required.substr(required.find('\n') + 1);

  struct Case {
    const char* what;
    const std::string* ppd;
    JobFacts job;
    const char* refusal;  // nullptr: printed
  };
  const std::vector<Case> cases = {
      {"a PDF job", &required, {"application/pdf", "application/pdf", false, "q"}, nullptr},
      {"a PostScript job",
       &required,
       {"application/postscript", "application/pdf", false, "q"},
       nullptr},
      {"a JPEG job past the PDF step",
       &required,
       {"image/jpeg", "image/jpeg", false, "q"},
       "which no watermark step"},
      {"no final type", &required, {"application/pdf", "", false, "q"}, "which no watermark step"},
      {"a PDF job on a raster printer",
       &raster,
       {"application/pdf", "image/pwg-raster", false, "q"},
       nullptr},
      {"PDF as it is on a raster printer",
       &raster,
       {"application/pdf", "application/pdf", false, "q"},
       "which no watermark step"},
      {"a PostScript job on a PostScript printer",
       &postscript,
       {"application/postscript", "application/vnd.cups-postscript", false, "q"},
       nullptr},
      {"printer commands",
       &required,
       {"application/vnd.cups-command", "application/postscript", false, "q"},
       nullptr},
      {"lp -o raw",
       &required,
       {"application/vnd.cups-raw", "application/octet-stream", true, "q"},
       "raw job"},
      {"raw, said otherwise", &required, {"application/octet-stream", "", true, "q"}, "raw job"},
      {"no filter ran", &required, {"image/pwg-raster", "image/pwg-raster", true, "q"}, "raw job"},
      {"a filter into raw",
       &required,
       {"text/plain", "application/vnd.cups-raw", false, "q"},
       "raw job"},
      {"a PPD with a way past the step",
       &opened,
       {"application/pdf", "application/pdf", false, "q"},
       "lets documents reach the printer"},
      {"a PPD that runs the backend once a job",
       &piped,
       {"application/pdf", "application/pdf", false, "q"},
       "later documents"},
      {"a type in capitals",
       &required,
       {"Application/PDF", "application/PDF", false, "q"},
       nullptr},
      {"raw in capitals",
       &required,
       {"Application/Vnd.Cups-Raw", "application/octet-stream", false, "q"},
       "raw job"},
      {"a queue that does not require",
       &optional,
       {"application/pdf", "application/pdf", false, "q"},
       "does not require"},
      {"a PPD CUPS cannot read",
       &unreadable,
       {"application/pdf", "application/pdf", false, "q"},
       "cannot be read"},
      {"a queue without the watermark",
       nullptr,
       {"application/pdf", "image/pwg-raster", false, "q"},
       "does not require"},
  };
  const std::string plain = test::driverlessPpd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto why = whyJobRefused(c.ppd ? *c.ppd : plain, c.job);
    if (!c.refusal) {
      EXPECT_FALSE(why.has_value()) << *why;
    } else {
      ASSERT_TRUE(why.has_value());
      EXPECT_NE(why->find(c.refusal), std::string::npos) << *why;
    }
  }
}

}  // namespace
}  // namespace wm::queue
