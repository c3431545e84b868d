#include "plugs/snapshot_file.h"

#include "common/decimal_text.h"
#include "common/number_format.h"
#include "morvel/error.h"
#include "morvel/plugs.h"
#include "plugs/snapshot_output.h"

namespace morvel {
namespace {

constexpr std::int32_t kPathNotFound = 3;
// Lines are collected and reach the file in blocks of this size.
constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

void Check(std::int32_t code) {
  if (code != 0) throw Error(IoFailureMessage(code));
}

// The text of the file on its way out. After the first failed write nothing more is written;
// the failure is reported by the next check.
class BlockWriter {
 public:
  explicit BlockWriter(SnapshotOutput& file) : file_(file) { text_.reserve(2 * kBlockSize); }

  std::string& text() noexcept { return text_; }
  std::int32_t failure() const noexcept { return failure_; }

  // Writes the whole blocks that the text holds.
  void WriteBlocks() {
    if (text_.size() < kBlockSize) return;
    const std::size_t whole = text_.size() - text_.size() % kBlockSize;
    if (failure_ == 0) failure_ = file_.Write(text_.data(), whole);
    text_.erase(0, whole);
  }

  // Writes the rest and closes the file; the first failure is the one reported.
  std::int32_t Finish() {
    if (failure_ == 0 && !text_.empty()) failure_ = file_.Write(text_.data(), text_.size());
    const std::int32_t closed = file_.Close();
    return failure_ != 0 ? failure_ : closed;
  }

 private:
  SnapshotOutput& file_;
  std::string text_;
  std::int32_t failure_ = 0;
};

}  // namespace

std::string IoFailureMessage(std::int32_t code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case 101:
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

void WriteMatrix(const std::string& fileName, const matr& matrix, char separator) {
  if (fileName.size() > kMaxFileNameLength) Check(kPathNotFound);
  // Closed on every way out, a failure included.
  SnapshotOutput file;
  Check(file.Open(fileName));
  BlockWriter out(file);
  for (const vect& row : matrix) {
    // A row without values gives an empty line.
    for (std::int32_t j = 0; j < row.Length(); ++j) {
      if (j > 0) out.text() += ' ';
      AppendNumber(out.text(), row[j], separator);
      out.WriteBlocks();
    }
    out.text() += "\r\n";
    out.WriteBlocks();
    Check(out.failure());
  }
  Check(out.Finish());
}

void WriteMatrix(const std::string& fileName, const matr& matrix) {
  WriteMatrix(fileName, matrix, DecimalSeparator());
}

}  // namespace morvel
