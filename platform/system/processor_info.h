// The processor beyond its logical count: how many physical cores it has and
// which of the vector instructions the local models care about it can run.
//
//   unsigned cores = vorma::system::physical_core_count().value_or(0);
//   vorma::system::CpuFeatures cpu = vorma::system::read_cpu_features();  // cpu.avx2, cpu.vnni
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vorma::system {

// Physical cores: the distinct (package, core) pairs of the logical processors
// under `cpu_root` (a sysfs "devices/system/cpu" folder). Nothing when no
// processor's topology can be read.
std::optional<unsigned> physical_core_count(const std::filesystem::path& cpu_root);
// The same for this machine's /sys/devices/system/cpu.
std::optional<unsigned> physical_core_count();

// The cpuid answers the feature decision reads, with the operating system's
// enabled register state (XCR0).
struct CpuidLeaves {
  std::uint32_t max_leaf = 0;
  std::uint32_t leaf1_ecx = 0;
  std::uint32_t leaf7_ebx = 0;
  std::uint32_t leaf7_ecx = 0;
  std::uint32_t leaf7_1_eax = 0; // leaf 7, sub-leaf 1
  std::uint64_t xcr0 = 0;
};

struct CpuFeatures {
  bool avx2 = false;
  // Either VNNI form: the AVX-512 one or the 256-bit AVX one.
  bool vnni = false;
  bool operator==(const CpuFeatures&) const = default;
};

// A feature counts only when the processor reports it and the operating system
// saves the registers it uses, so that running it cannot fault.
CpuFeatures decode_cpu_features(const CpuidLeaves& leaves);
// This processor's; both false on processors without cpuid.
CpuFeatures read_cpu_features();

} // namespace vorma::system
