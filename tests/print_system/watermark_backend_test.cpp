// The watermark backend's decisions, without a server: the device URI that carries the real one
// (a password stays where cupsd hides it), the real one found from what the server shows and what
// its files save, and which jobs may reach the printer of a queue whose watermark is required.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device_uri.h"
#include "job_gate.h"
#include "ppd_fixtures.h"
#include "ppd_watermark.h"
#include "real_device.h"
#include "server_files.h"
#include "support/temp_dir.h"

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

// The device URI to wrap or give back: whole when printers.conf holds the device the server
// shows, or when it cannot have had a user name or password; otherwise why it may lack them.
TEST(RealDevice, PrintersConfCompletesTheUriTheServerShows) {
  const std::string plain = "ipp://host/ipp/print";
  const std::string secret = "ipp://alice:s3cret@host/ipp/print";
  const SavedDevice unreadable{false, std::nullopt};
  const SavedDevice notThere{true, std::nullopt};
  const SavedDevice older{true, "ipp://old-host/ipp/print"};
  const SavedDevice savedPlain{true, plain};
  const SavedDevice savedSecret{true, secret};
  const SavedDevice savedWrapped{true, wrapDeviceUri(secret)};
  struct Case {
    const char* what;
    std::string shown;
    SavedDevice saved;
    std::string uri;
    bool hidden;
    DeviceGap gap;
  } cases[] = {
      {"saved as shown", plain, savedPlain, plain, false, DeviceGap::none},
      {"saved with its password", plain, savedSecret, secret, false, DeviceGap::none},
      {"saved wrapped", plain, savedWrapped, secret, false, DeviceGap::none},
      // Just after lpadmin: the file does not hold the queue, or holds its device before.
      {"not saved yet", plain, notThere, plain, false, DeviceGap::unsaved},
      {"saved before a change", plain, older, plain, false, DeviceGap::unsaved},
      {"another user's file", plain, unreadable, plain, false, DeviceGap::unreadable},
      // No authority, no user info.
      {"no authority", "usb:/dev/usb/lp0", notThere, "usb:/dev/usb/lp0", false, DeviceGap::none},
      // Through the watermark backend: the URI says whether it had a password.
      {"wrapped without one", wrapDeviceUri(plain), unreadable, plain, false, DeviceGap::none},
      {"wrapped without one, not saved", wrapDeviceUri(plain), notThere, plain, false,
       DeviceGap::none},
      {"wrapped with one", withoutCredentials(wrapDeviceUri(secret)), savedSecret, secret, false,
       DeviceGap::none},
      {"wrapped with one, saved wrapped", withoutCredentials(wrapDeviceUri(secret)), savedWrapped,
       secret, false, DeviceGap::none},
      {"wrapped with one, unreadable", withoutCredentials(wrapDeviceUri(secret)), unreadable, plain,
       true, DeviceGap::unreadable},
      {"wrapped with one, not saved", withoutCredentials(wrapDeviceUri(secret)), notThere, plain,
       true, DeviceGap::unsaved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<RealDevice> real = realDevice(c.shown, c.saved);
    ASSERT_TRUE(real.has_value());
    EXPECT_EQ(real->uri, c.uri);
    EXPECT_EQ(real->credentialsHidden, c.hidden);
    EXPECT_EQ(real->gap, c.gap);
  }
  EXPECT_FALSE(realDevice("watermark://device/%ZZ", savedPlain).has_value());
}

// What the server's files say: a queue's saved device (and whether the file could be read), and
// how long cupsd may take to save a change.
TEST(ServerFiles, TheSavedDeviceAndTheDelayBeforeItIsSaved) {
  test::TempDir root;
  const std::string folder = root.path().string();
  SavedDevice none = savedDevice(folder, "office");
  EXPECT_TRUE(none.readable) << "no printers.conf yet: nothing saved, which is no secret";
  EXPECT_FALSE(none.uri);
  test::writeBytes(root.file("printers.conf"),
                   "# Printer configuration file\n<DefaultPrinter office>\nDeviceURI "
                   "ipp://alice:s3cret@host/ipp/print\n</DefaultPrinter>\n<Printer other>\n"
                   "DeviceURI socket://host:9100\n</Printer>\n");
  SavedDevice office = savedDevice(folder, "office");
  EXPECT_TRUE(office.readable);
  EXPECT_EQ(office.uri, std::optional<std::string>("ipp://alice:s3cret@host/ipp/print"));
  EXPECT_EQ(savedDevice(folder, "other").uri, std::optional<std::string>("socket://host:9100"));
  EXPECT_FALSE(savedDevice(folder, "offic").uri);
  std::filesystem::create_directories(root.path() / "odd" / "printers.conf");
  EXPECT_FALSE(savedDevice(folder + "/odd", "office").readable) << "a folder cannot be read";

  struct Case {
    const char* conf;  // nullptr: no cupsd.conf
    int seconds;
  } cases[] = {
      {nullptr, 32},
      {"LogLevel warn\n", 32},
      {"DirtyCleanInterval 0\n", 2},
      {"DirtyCleanInterval 4\n", 6},
      {"  DirtyCleanInterval 1m\n", 62},
      {"DirtyCleanInterval 2h\n", 122},  // waited for no longer than two minutes
      {"DirtyCleanInterval -5\n", 2},
  };
  for (const Case& c : cases) {
    std::error_code ignored;
    std::filesystem::remove(root.file("cupsd.conf"), ignored);
    if (c.conf) test::writeBytes(root.file("cupsd.conf"), c.conf);
    EXPECT_EQ(deviceSaveSeconds(folder), c.seconds) << (c.conf ? c.conf : "no cupsd.conf");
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
