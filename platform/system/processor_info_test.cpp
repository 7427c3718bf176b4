#include "platform/system/processor_info.h"

#include <string>

#include <gtest/gtest.h>

#include "vorma-core/testing/prerequisite.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::system {
namespace {

namespace fs = std::filesystem;

void add_cpu(const fs::path& root, int index, int package, int core) {
  const fs::path topology = root / ("cpu" + std::to_string(index)) / "topology";
  fs::create_directories(topology);
  vorma::testing::write_file(topology / "physical_package_id", std::to_string(package) + "\n");
  vorma::testing::write_file(topology / "core_id", std::to_string(core) + "\n");
}

TEST(PhysicalCoreCount, CountsCoresNotTheirHyperThreads) {
  vorma::testing::TempFolder root("vorma-cpu-topology");
  // Two packages whose core ids repeat, each core with two threads.
  int index = 0;
  for (int package : {0, 1})
    for (int core : {0, 1})
      for (int thread = 0; thread < 2; ++thread)
        add_cpu(root.path(), index++, package, core);
  // An offline processor keeps its folder but has no topology; other folders
  // beside the processors are not processors.
  fs::create_directories(root.path() / "cpu8");
  fs::create_directories(root.path() / "cpufreq" / "topology");
  vorma::testing::write_file(root.path() / "cpufreq" / "topology" / "core_id", "7\n");
  EXPECT_EQ(physical_core_count(root.path()), 4u);
}

TEST(PhysicalCoreCount, NothingWhenNoTopologyReads) {
  vorma::testing::TempFolder root("vorma-cpu-topology");
  EXPECT_EQ(physical_core_count(root.path() / "missing"), std::nullopt);
  fs::create_directories(root.path() / "cpu0" / "topology");
  vorma::testing::write_file(root.path() / "cpu0" / "topology" / "core_id", "zero\n");
  EXPECT_EQ(physical_core_count(root.path()), std::nullopt);
}

TEST(PhysicalCoreCount, ThisMachineHasSomeWhenSysfsIsMounted) {
  if (!fs::exists("/sys/devices/system/cpu/cpu0/topology/core_id"))
    VORMA_SKIP_MISSING("this machine shows no processor topology in /sys");
  EXPECT_GE(physical_core_count().value_or(0), 1u);
}

TEST(DecodeCpuFeatures, NeedsTheProcessorAndTheSavedRegisters) {
  constexpr std::uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28;
  constexpr std::uint32_t kAvx2 = 1u << 5, kAvx512f = 1u << 16;
  constexpr std::uint32_t kAvx512Vnni = 1u << 11, kAvxVnni = 1u << 4;
  const CpuidLeaves modern{.max_leaf = 0x1f,
                           .leaf1_ecx = kOsxsave | kAvx,
                           .leaf7_ebx = kAvx2 | kAvx512f,
                           .leaf7_ecx = kAvx512Vnni,
                           .leaf7_1_eax = 0,
                           .xcr0 = 0xe7};
  struct Case {
    const char* what;
    CpuidLeaves leaves;
    CpuFeatures expected;
  };
  auto with = [&](auto change) {
    CpuidLeaves leaves = modern;
    change(leaves);
    return leaves;
  };
  const Case cases[] = {
      {"AVX2 and AVX-512 VNNI", modern, {.avx2 = true, .vnni = true}},
      {"AVX-VNNI alone",
       with([&](CpuidLeaves& l) {
         l.leaf7_ecx = 0;
         l.leaf7_1_eax = kAvxVnni;
       }),
       {.avx2 = true, .vnni = true}},
      {"AVX-512 state not saved by the system",
       with([](CpuidLeaves& l) { l.xcr0 = 0x7; }),
       {.avx2 = true, .vnni = false}},
      {"AVX-512 VNNI without AVX-512F",
       with([&](CpuidLeaves& l) { l.leaf7_ebx = kAvx2; }),
       {.avx2 = true, .vnni = false}},
      {"no AVX2",
       with([&](CpuidLeaves& l) { l.leaf7_ebx = kAvx512f; }),
       {.avx2 = false, .vnni = true}},
      {"AVX state not saved", with([](CpuidLeaves& l) { l.xcr0 = 0x3; }), {}},
      {"no OSXSAVE", with([&](CpuidLeaves& l) { l.leaf1_ecx = kAvx; }), {}},
      {"no leaf 7", with([](CpuidLeaves& l) { l.max_leaf = 6; }), {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decode_cpu_features(c.leaves), c.expected) << c.what;
}

} // namespace
} // namespace vorma::system
