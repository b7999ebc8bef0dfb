// Running out of memory while a page's watermark is made: with every allocation from the Nth on
// refused, making it either fails (and says so) or succeeds with exactly the watermark made
// without any refusal. No part of it (the picture's layer, the text's) is ever silently dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "print/job_watermark.h"
#include "support/picture_bytes.h"
#include "support/temp_dir.h"

namespace {

// Allocations left before operator new refuses; negative: no limit.
std::atomic<long> gAllocationsLeft{-1};

void* allocate(std::size_t n) {
  long left = gAllocationsLeft.load();
  while (left > 0 && !gAllocationsLeft.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 0) throw std::bad_alloc();
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace wm {
namespace {

// The page's rows as `rows` hands them out, whole.
std::vector<std::uint8_t> pageOf(WatermarkRows& rows, std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> page(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                 255);
  for (std::int32_t r = 0; r < height; ++r) {
    const Status status = rows.forEachSpan(r, PageTurn{}, [&](const WatermarkSpan& span) {
      std::copy(span.gray, span.gray + (span.end - span.first),
                page.begin() + std::ptrdiff_t{r} * width + span.first);
    });
    EXPECT_TRUE(status.ok());
  }
  return page;
}

TEST(AllocationFailure, APageWatermarkIsWholeOrAFailure) {
  test::TempDir dir;
  const std::string text = dir.file("text.plist");
  test::writeBytes(
      text,
      test::settingsXml(
          {{"SAMPLE", {"DejaVu Sans", "20", "60", "30", "0", "0", "FALSE", "FALSE", "FALSE"}}}));
  const std::string picture = dir.file("logo.bmp");
  std::vector<std::uint8_t> gray(64 * 32);
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<std::uint8_t>(i * 7);
  test::writeBytes(picture, test::grayBmp(64, 32, gray));
  const std::string pictures = dir.file("pictures.plist");
  test::writeBytes(pictures, test::settingsXml({{picture, {"150", "3", "5", "-5"}}}));

  WatermarkRequest request;
  request.text = RequestedWatermark{"SAMPLE", "test", false};
  request.picture = RequestedWatermark{picture, "test", false};
  request.textSettings = text;
  request.pictureSettings = pictures;
  constexpr std::int32_t kWidth = 700, kHeight = 500;

  Result<JobWatermark> reference = JobWatermark::load(request);
  ASSERT_TRUE(reference.ok()) << reference.failure().words();
  Result<PageWatermark*> whole = reference->forPage(kWidth, kHeight, 600, 600);
  ASSERT_TRUE(whole.ok()) << whole.failure().words();
  const std::vector<std::uint8_t> want = pageOf(*(*whole)->rows, kWidth, kHeight);

  long refusedAt = 0;
  int outOfMemory = 0;
  for (;; ++refusedAt) {
    ASSERT_LT(refusedAt, 100000) << "the page never succeeds";
    Result<JobWatermark> job = JobWatermark::load(request);
    ASSERT_TRUE(job.ok());
    gAllocationsLeft = refusedAt;
    Result<PageWatermark*> page = job->forPage(kWidth, kHeight, 600, 600);
    gAllocationsLeft = -1;
    if (!page) {
      outOfMemory += page.error() == Error::outOfMemory;
      continue;
    }
    EXPECT_TRUE((*page)->page.pictureDrawn && (*page)->page.textDrawn) << refusedAt;
    ASSERT_EQ(pageOf(*(*page)->rows, kWidth, kHeight), want)
        << "refused from allocation " << refusedAt;
    break;
  }
  EXPECT_GT(outOfMemory, 0);
}

}  // namespace
}  // namespace wm
