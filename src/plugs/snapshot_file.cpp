#include "plugs/snapshot_file.h"

#include "common/decimal_text.h"
#include "common/number_format.h"
#include "morvel/error.h"
#include "morvel/plugs.h"
#include "plugs/snapshot_output.h"

namespace morvel {
namespace {

constexpr std::size_t kBlockSize = kSnapshotBlockBytes;

void Check(std::int32_t code, const std::string& fileName) {
  if (code == kNotRegularFile) throw Error(fileName + " is not a regular file");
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

  // Writes the rest and puts the file in place; after a failure the file is left unfinished, to
  // be removed.
  std::int32_t Finish() {
    if (failure_ == 0 && !text_.empty()) failure_ = file_.Write(text_.data(), text_.size());
    return failure_ != 0 ? failure_ : file_.Close();
  }

 private:
  SnapshotOutput& file_;
  std::string text_;
  std::int32_t failure_ = 0;
};

}  // namespace

std::string TemporaryFileName(const std::string& fileName) {
#ifdef _WIN32
  const std::size_t slash = fileName.find_last_of("/\\");
#else
  const std::size_t slash = fileName.rfind('/');
#endif
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (start == fileName.size()) return {};
  return fileName.substr(0, start) + "." + fileName.substr(start) + ".tmp";
}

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
  if (fileName.size() > kMaxFileNameLength) Check(kPathNotFound, fileName);
  // Closed on every way out, a failure included.
  SnapshotOutput file;
  Check(file.Open(fileName), fileName);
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
    Check(out.failure(), fileName);
  }
  Check(out.Finish(), fileName);
}

void WriteMatrix(const std::string& fileName, const matr& matrix) {
  WriteMatrix(fileName, matrix, DecimalSeparator());
}

}  // namespace morvel
