#include "app/agent_window/programs/lex.h"

// Stand-in bodies until the lexer is written.
namespace vorma::app::agent_window {

std::string_view json_name(ConsentRefusal) { return "unclear"; }
LexedCommand lex_command_line(std::string_view) { return ConsentRefusal::Unclear; }

} // namespace vorma::app::agent_window
