#include "app/export/pdf/render_pdf.h"

namespace vorma::app::exports {

Result<std::string> render_pdf(std::string_view, std::string_view) { return fail("not built yet"); }
double measure_text(std::string_view, double, bool) { return 0; }

} // namespace vorma::app::exports
