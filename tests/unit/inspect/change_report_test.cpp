// The dry run's change report: the members it names as added, replaced and removed.
#include "inspect/change_report.h"

#include <gtest/gtest.h>

#include "image/chain.h"
#include "image/image_checksums.h"
#include "lzh/member_header.h"
#include "support/image_builder.h"

namespace tolvan::inspect {
namespace {

using testing::bytes_of;

TEST(ChangeReport, AMemberClaimingTheRestOfTheImageIsNoChange) {
  // Member 1's stored original size runs past the image end: the bytes it claims hold
  // member 2 and the checksum fields, which the release changes; member 1 itself is the same.
  auto plan = testing::normal_image();
  plan.members = {{0x4012, 0, "oem0.bin", bytes_of("oem code")},
                  {0x4086, 0, "pci.rom", bytes_of("option rom")}};
  plan.finish = true;
  tolvan::Bytes before = testing::build_image(plan);
  const auto members = testing::read_members(before);
  tolvan::put_u32(before, members[0].offset + 11, 0x7FFFFFF0);
  lzh::update_header_sum(std::span(before).subspan(members[0].offset, 64));
  const auto layout = testing::layout_of(before);
  image::finish_image(before, layout);

  tolvan::Bytes after = before;
  image::remove_member(after, members[1].offset, members[1].span, layout.area_end);
  image::finish_image(after, layout);
  const std::string report = change_report(before, after, {});
  EXPECT_NE(report.find("Members added: none\nMembers replaced: none\nMembers removed:\n"
                        "  PCI ROM[A] (4086:0000) \"pci.rom\""),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace tolvan::inspect
