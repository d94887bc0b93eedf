/*
 * Turns the progress events of a run into one terminal line that is redrawn in place. The start
 * event shows the settle note, each item event the counts and the current name, and the end event
 * wipes the line; the destructor wipes it too, for a run that stops early.
 */
#include "cli/progress_bar.h"

#include <fmt/format.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal_text.h"
#include "shell/progress_events.h"
#include "support/terminal_escape.h"

namespace daon::cli {

namespace {

constexpr size_t kBarWidth = 24;

size_t terminal_columns(std::FILE* terminal) {
  winsize size{};
  // A terminal may report zero columns when its size is unknown, so that also falls back to 80.
  if (::ioctl(::fileno(terminal), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

ProgressBar::ProgressBar(std::FILE* terminal, std::string settle_note)
    : terminal_(terminal), settle_note_(std::move(settle_note)) {}

ProgressBar::~ProgressBar() { clear(); }

void ProgressBar::emit(std::string_view event, const Json& payload) {
  if (event != shell::kNormalizeProgressEvent || !payload.is_object()) return;
  const std::string phase = payload.value("phase", "");
  const uint64_t completed = payload.value("completed", uint64_t{0});
  const uint64_t total = payload.value("total", uint64_t{0});
  if (phase == "started") {
    if (total > 0) draw(0, total, settle_note_);
  } else if (phase == "item") {
    const Json& name = payload["currentName"];
    draw(completed, total, name.is_string() ? escape_for_terminal(name.get<std::string>()) : "");
  } else if (phase == "completed") {
    clear();
  }
}

void ProgressBar::draw(uint64_t completed, uint64_t total, const std::string& note) {
  // Rounds down, so the bar is full only when all is done: 5 of 10 fills 5 * 24 / 10 = 12 cells. A
  // total of zero shows a full bar and avoids dividing by zero.
  const size_t filled = total == 0 ? kBarWidth : static_cast<size_t>(completed * kBarWidth / total);
  std::string line = fmt::format("[{}{}] {}/{}", std::string(filled, '#'),
                                 std::string(kBarWidth - filled, '-'), completed, total);
  const size_t columns = terminal_columns(terminal_);
  // Two columns go to the gap and one stays free at the edge, since a wrapped line could not be
  // rewritten with a carriage return. A 31-character line on 80 columns leaves 46 for the note.
  if (!note.empty() && line.size() + 2 < columns) {
    line += "  " + fit_width(note, columns - line.size() - 3);
  }
  fmt::print(terminal_, "\r\033[K{}", line);
  std::fflush(terminal_);
  drawn_ = true;
}

void ProgressBar::clear() {
  // Nothing is written unless a line is showing, so wiping twice is harmless.
  if (!drawn_) return;
  fmt::print(terminal_, "\r\033[K");
  std::fflush(terminal_);
  drawn_ = false;
}

}  // namespace daon::cli
