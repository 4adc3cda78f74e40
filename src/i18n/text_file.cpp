#include "i18n/text_file.h"

#include <cstring>

#include "base/text.h"

using namespace drovane;

size_t TextFile::fill() {
  const std::string_view kept = unread();
  std::memmove(buffer_.data(), kept.data(), kept.size());
  const size_t added =
      std::fread(buffer_.data() + kept.size(), 1, buffer_.size() - kept.size(), stream_.get());
  cursor_ = 0;
  buffered_ = kept.size() + added;
  return added;
}

std::optional<TextFile::Piece> TextFile::read_piece() {
  if (unread().find('\n') == std::string_view::npos) fill();
  if (unread().empty()) return std::nullopt;

  const size_t line_feed = unread().find('\n');
  const Piece piece = {unread().substr(0, line_feed), line_feed != std::string_view::npos};
  cursor_ += piece.text.size() + (piece.ends_line ? 1 : 0);
  return piece;
}

std::optional<std::string> TextFile::read_whole_line() {
  std::string line;
  while (const auto piece = read_piece()) {
    line += piece->text;
    if (piece->ends_line) return line;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

TextFile* OpenTextFile(const char* path, int mode) noexcept {
  UniqueFile stream(path ? std::fopen(path, mode == TEXT_FILE_WRITE ? "w+e" : "re") : nullptr);
  return stream ? std::make_unique<TextFile>(std::move(stream)).release() : nullptr;
}

void CloseTextFile(TextFile* file) noexcept { const std::unique_ptr<TextFile> owned(file); }

int FillTextBuffer(TextFile* file) noexcept { return static_cast<int>(file->fill()); }

int ReadTextLine(TextFile* file, char* line) noexcept {
  const auto piece = file->read_piece();
  if (!piece) return -1;
  copy_to_buffer(piece->text, {line, TEXT_FILE_LINE_SIZE});
  return static_cast<int>(piece->text.size());
}

char* strnchr(const char* text, int character, size_t count) noexcept {
  if (count == 0 || is_null_or_empty(text)) return nullptr;
  // The terminator ends the string, even when `count` reaches beyond it.
  return static_cast<char*>(std::memchr(const_cast<char*>(text), character, strnlen(text, count)));
}
