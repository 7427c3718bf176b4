/*
 * Judges a program word by fixed lists: whether it starts other programs, and whether a shell
 * would take it as a word of its own. The entries are lower case and matching is case-sensitive,
 * so a caller lower-cases the word and strips its extensions before asking. "Export.exe", for
 * example, is found as a builtin only once it has become "export".
 */
#include "app/agent_window/programs/internal/program_words.h"

#include <algorithm>
#include <array>

namespace vorma::app::agent_window::internal {

namespace {

// The size must equal the number of entries. Too small does not compile; too large adds empty
// entries, and since every text ends with an empty extension, the stripping loop would never
// finish.
constexpr std::array<std::string_view, 12> kExecutableExtensions = {
    ".bat", ".cmd", ".com", ".exe", ".js", ".jse", ".msc", ".ps1", ".vbe", ".vbs", ".wsf", ".wsh"};

// Programs that start other programs: interpreters, shells, privilege and
// scheduling tools, and the like. What they run cannot be read from the text.
constexpr std::array<std::string_view, 87> kWrappers = {
    "arch",    "at",         "awk",       "bash",         "builtin",   "bun",     "bunx",
    "busybox", "caffeinate", "cmd",       "command",      "conhost",   "cscript", "csh",
    "dash",    "deno",       "doas",      "dtrace",       "env",       "eval",    "exec",
    "expect",  "find",       "fish",      "forfiles",     "gawk",      "gsed",    "irb",
    "jshell",  "julia",      "ksh",       "launchctl",    "leaks",     "lockf",   "lua",
    "luajit",  "mawk",       "mshta",     "nawk",         "nice",      "node",    "nohup",
    "npx",     "open",       "osascript", "parallel",     "perl",      "php",     "pipx",
    "pnpx",    "powershell", "pwsh",      "py",           "pypy",      "python",  "pythonw",
    "rscript", "ruby",       "rundll32",  "sandbox-exec", "schtasks",  "screen",  "script",
    "sh",      "source",     "sqlite3",   "ssh",          "ssh-agent", "start",   "stdbuf",
    "su",      "sudo",       "swift",     "taskpolicy",   "tclsh",     "tcsh",    "time",
    "timeout", "tmux",       "trap",      "uvx",          "watch",     "wscript", "wsl",
    "xargs",   "xcrun",      "zsh"};

// Compared word by word; a word may stand in more than one list.
constexpr std::string_view kBashWords =
    ". : [ alias bg bind break builtin caller cd command compgen complete continue declare dirs "
    "disown echo enable eval exec exit export false fc fg getopts hash help history jobs kill let "
    "local logout popd printf pushd pwd read readonly return set shift shopt source suspend test "
    "times trap true type typeset ulimit umask unalias unset wait compopt mapfile readarray if "
    "then else elif fi case esac for select while until do done in function time { } ! [[ ]] "
    "coproc";
// Words are parted by one space. The literals are joined without a separator, so each line but the
// last must end in a space, or its last word melts into the first word of the next line.
constexpr std::string_view kZshWords =
    "- : ! . [ [[ { } alias always autoload bg bindkey break builtin bye case cd chdir command "
    "compadd comparguments compcall compctl compdescribe compfiles compgroups compquote compset "
    "comptags comptry compvalues continue coproc declare dirs disable disown do done echo echotc "
    "echoti elif else emulate enable end esac eval exec exit export false fc fg fi float for "
    "foreach function functions getln getopts hash history if integer jobs kill let limit local "
    "log logout nocorrect noglob popd print printf private pushd pushln pwd r read readonly "
    "rehash repeat return sched select set setopt shift source suspend test then time times trap "
    "true ttyctl type typeset ulimit umask unalias unfunction unhash unlimit unset unsetopt until "
    "vared wait whence where which while zcompile zformat zle zmodload zparseopts zregexparse "
    "zstyle";
constexpr std::string_view kModuleAndFishWords =
    "pcre_match stat strftime syserror sysopen sysread sysseek syswrite zcurses zftp zgetattr "
    "zlistattr zpty zselect zsocket zstat zsystem ztcp ztie and begin not or switch";

// Compares whole words, so "ex" is not found through "exec". When no space is left, `substr` takes
// the rest of the list, so the last word is compared too before the loop breaks.
bool in_word_list(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    const auto space = list.find(' ');
    if (list.substr(0, space) == word) return true;
    if (space == std::string_view::npos) break;
    list.remove_prefix(space + 1);
  }
  return false;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string strip_executable_extensions(std::string_view lower) {
  // The inner loop takes repeats, so "run.exe.exe" becomes "run". Mixed endings come off in list
  // order: "run.exe.bat" loses ".bat" first and ".exe" when its turn comes.
  for (std::string_view extension : kExecutableExtensions)
    while (lower.ends_with(extension))
      lower.remove_suffix(extension.size());
  return std::string(lower);
}

bool is_wrapper_program(std::string_view stem) {
  // A failed entry does not settle the matter, as one name may begin another: "python3" fails for
  // "py", where a 't' follows, and matches "python", where a '3' follows. "shasum" begins with
  // "sh" but goes on with a letter, so it is no wrapper.
  return std::ranges::any_of(kWrappers, [stem](std::string_view wrapper) {
    if (!stem.starts_with(wrapper)) return false;
    if (stem.size() == wrapper.size()) return true;
    // In range, because the stem starts with the wrapper and is not of equal length.
    const char next = stem[wrapper.size()];
    return is_ascii_digit(next) || next == '-' || next == '.' || next == '_';
  });
}

// Also true for words such as "cd" and "echo"; a caller that accepts those must test for them
// first.
bool is_shell_builtin(std::string_view stem) {
  return in_word_list(kBashWords, stem) || in_word_list(kZshWords, stem) ||
         in_word_list(kModuleAndFishWords, stem);
}

} // namespace vorma::app::agent_window::internal
