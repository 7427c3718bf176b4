#include "app/export/pdf/font_subset.h"

#include <memory>

#include <hb-subset.h>
#include <hb.h>

namespace vorma::app::exports {
namespace {

template <class T, void (*Destroy)(T*)> struct HbDeleter {
  void operator()(T* p) const { Destroy(p); }
};
template <class T, void (*Destroy)(T*)> using HbPtr = std::unique_ptr<T, HbDeleter<T, Destroy>>;
using Blob = HbPtr<hb_blob_t, hb_blob_destroy>;
using Face = HbPtr<hb_face_t, hb_face_destroy>;
using Input = HbPtr<hb_subset_input_t, hb_subset_input_destroy>;

} // namespace

Result<std::string> subset_truetype(std::span<const unsigned char> file, int face_index,
                                    const std::set<std::uint16_t>& glyphs,
                                    std::u32string_view characters) {
  Blob blob(hb_blob_create(reinterpret_cast<const char*>(file.data()),
                           static_cast<unsigned>(file.size()), HB_MEMORY_MODE_READONLY, nullptr,
                           nullptr));
  Face face(hb_face_create(blob.get(), static_cast<unsigned>(face_index)));
  if (hb_face_get_glyph_count(face.get()) == 0) return fail("the font has no glyphs");
  Input input(hb_subset_input_create_or_fail());
  if (!input) return fail("the font subset cannot be prepared");
  hb_set_t* keep = hb_subset_input_glyph_set(input.get());
  hb_set_add(keep, 0);
  for (std::uint16_t glyph : glyphs)
    hb_set_add(keep, glyph);
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (char32_t c : characters)
    hb_set_add(unicodes, c);
  // The PDF positions every glyph itself: shaping tables and hints are dead weight.
  hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'),
                       HB_TAG('G', 'D', 'E', 'F'), HB_TAG('k', 'e', 'r', 'n')})
    hb_set_add(drop, tag);
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
  Face subset(hb_subset_or_fail(face.get(), input.get()));
  if (!subset) return fail("the font cannot be subset");
  Blob bytes(hb_face_reference_blob(subset.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes.get(), &length);
  if (length == 0) return fail("the font subset is empty");
  return std::string(data, length);
}

} // namespace vorma::app::exports
