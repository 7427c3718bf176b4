#include "platform/system/processor_info.h"

#include <charconv>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <tuple>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vorma::system {

namespace fs = std::filesystem;

namespace {

std::optional<long> read_number(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!in || !(in >> text)) return std::nullopt;
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_cpu_folder(const std::string& name) {
  if (name.size() <= 3 || !name.starts_with("cpu")) return false;
  for (std::size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

constexpr bool bit(std::uint64_t value, unsigned index) { return ((value >> index) & 1u) != 0; }

} // namespace

std::optional<unsigned> physical_core_count(const fs::path& cpu_root) {
  std::error_code ec;
  fs::directory_iterator entries(cpu_root, ec);
  if (ec) return std::nullopt;
  // A core is named by its package, its die (on processors made of several)
  // and its id within them; hyper-threads share all three.
  std::set<std::tuple<long, long, long>> cores;
  for (const auto& entry : entries) {
    if (!is_cpu_folder(entry.path().filename().string())) continue;
    const fs::path topology = entry.path() / "topology";
    const auto package = read_number(topology / "physical_package_id");
    const auto core = read_number(topology / "core_id");
    if (!package || !core) continue; // offline processors have no topology
    cores.emplace(*package, read_number(topology / "die_id").value_or(0), *core);
  }
  if (cores.empty()) return std::nullopt;
  return static_cast<unsigned>(cores.size());
}

std::optional<unsigned> physical_core_count() {
  return physical_core_count("/sys/devices/system/cpu");
}

CpuFeatures decode_cpu_features(const CpuidLeaves& leaves) {
  if (leaves.max_leaf < 7 || !bit(leaves.leaf1_ecx, 27)) return {}; // no OSXSAVE: no AVX state
  const bool ymm_saved = (leaves.xcr0 & 0x6) == 0x6;
  const bool zmm_saved = (leaves.xcr0 & 0xe6) == 0xe6;
  const bool avx = bit(leaves.leaf1_ecx, 28) && ymm_saved;
  const bool avx512f = bit(leaves.leaf7_ebx, 16) && zmm_saved;
  const bool avx512_vnni = avx512f && bit(leaves.leaf7_ecx, 11);
  const bool avx_vnni = avx && bit(leaves.leaf7_1_eax, 4);
  return {.avx2 = avx && bit(leaves.leaf7_ebx, 5), .vnni = avx512_vnni || avx_vnni};
}

CpuFeatures read_cpu_features() {
#if defined(__x86_64__) || defined(__i386__)
  CpuidLeaves leaves;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  leaves.max_leaf = __get_cpuid_max(0, nullptr);
  if (leaves.max_leaf < 7 || !__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return {};
  leaves.leaf1_ecx = ecx;
  if (bit(ecx, 27)) {
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    leaves.xcr0 = (static_cast<std::uint64_t>(high) << 32) | low;
  }
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  leaves.leaf7_ebx = ebx;
  leaves.leaf7_ecx = ecx;
  if (eax >= 1) { // sub-leaf 1 exists
    __cpuid_count(7, 1, eax, ebx, ecx, edx);
    leaves.leaf7_1_eax = eax;
  }
  return decode_cpu_features(leaves);
#else
  return {};
#endif
}

} // namespace vorma::system
