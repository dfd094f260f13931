// PCL raster: PackBits, delta row, run-length and adaptive (method 5) blocks.
#include "stream_decoder.h"
#include <memory>

namespace qxdecode {

// Reads a signed count byte, then its data in units of pixelBytes. Counts 0 to 127 copy count + 1
// units as they stand, -1 to -127 repeat the next unit 1 - count times, and -128 is skipped. With
// one-byte units, 02 41 42 43 FE 44 gives 41 42 43 44 44 44: three literals, then FE (-2) repeats
// 44 three times.
Bytes DecodePackBits(const Bytes &in, size_t pixelBytes) {
  Bytes out;
  size_t i = 0;
  while (i < in.size()) {
    int8_t count = static_cast<int8_t>(in[i++]);
    if (count >= 0) {
      size_t n = (static_cast<size_t>(count) + 1) * pixelBytes;
      if (i + n > in.size()) throw DecodeError(i - 1, "PackBits literal runs past its data");
      out.insert(out.end(), in.begin() + i, in.begin() + i + n);
      i += n;
    } else if (count == -128) {
      // no operation
    } else if (count == -1 && pixelBytes > 1 && i + 1 == in.size() && in[i] == 0) {
      // The encoder's end mark after a final literal, 0xFF 0x00, on pixels.
      out.insert(out.end(), 2, 0);
      // The branch requires this zero to be the last byte, so the loop ends here. The two zeros
      // added are what a bytewise repeat of FF 00 would give.
      ++i;
    } else {
      if (i + pixelBytes > in.size()) throw DecodeError(i - 1, "PackBits repeat without its value");
      for (int k = 0; k < 1 - count; ++k) out.insert(out.end(), in.begin() + i, in.begin() + i + pixelBytes);
      i += pixelBytes;
    }
  }
  return out;
}

// Starts from a copy of the seed row and overwrites only the bytes the commands name. The top
// three bits of a command hold the replacement count less one, the low five the offset from the
// end of the last replacement. 22 AA BB skips two bytes and replaces bytes 2 and 3, so the next
// offset counts from byte 4.
Bytes DecodeDeltaRow(const Bytes &in, const Bytes &seed) {
  Bytes row = seed;
  size_t i = 0, position = 0;
  while (i < in.size()) {
    uint8_t command = in[i++];
    size_t count = (command >> 5) + 1;
    size_t offset = command & 0x1F;
    // An offset of 31 is continued by further bytes, up to and including the first that is not
    // 255. 1F FF 04 stands for 31 + 255 + 4 = 290, and exactly 31 needs a zero byte after it.
    if (offset == 31) {
      for (;;) {
        if (i >= in.size()) throw DecodeError(i, "delta-row offset without its extension");
        uint8_t more = in[i++];
        offset += more;
        if (more != 255) break;
      }
    }
    if (i + count > in.size()) throw DecodeError(i, "delta-row replacement runs past its data");
    position += offset;
    // Bytes that land past the row's end are dropped, but the position still advances over them.
    for (size_t k = 0; k < count; ++k, ++position)
      if (position < row.size()) row[position] = in[i + k];
    i += count;
  }
  return row;
}

namespace {

// Takes pairs of a repeat count less one and a value: 03 7F becomes four bytes of 7F.
Bytes DecodeRunLength(const Bytes &in) {
  if (in.size() % 2) throw DecodeError(in.size(), "run-length row of odd length");
  Bytes out;
  for (size_t i = 0; i < in.size(); i += 2) out.insert(out.end(), size_t(in[i]) + 1, in[i + 1]);
  return out;
}

Bytes Fit(Bytes row, size_t bytes) {
  row.resize(bytes, 0);
  return row;
}

constexpr long long kMaxRasterSide = 65535;

// Replays the PCL commands in stream order. Cursor, size and compression settings outlive a raster
// area, and the start command copies them into a new image. Finish must come last, as it hands
// over the collected images.
class RasterWalker {
public:
  explicit RasterWalker(int bitsPerPixel) : bpp_(bitsPerPixel) {}

  void Command(const PclCommand &c, size_t offset) {
    const std::string prefix = c.prefix();
    if (prefix == "*p" && (c.letter == 'X' || c.letter == 'Y')) {
      // A signed value moves the cursor relative to where it stands.
      long long &at = c.letter == 'X' ? cursorX_ : cursorY_;
      const bool relative = !c.value.empty() && (c.value[0] == '+' || c.value[0] == '-');
      // A negative stored position counts as not set, so a signed value is then taken as the
      // position itself. With the cursor at 100, +50 gives 150.
      long long to = c.integer();
      if (relative && at >= 0 && __builtin_add_overflow(at, to, &to))
        throw DecodeError(offset, "cursor moved past any page");
      at = to;
    } else if (prefix == "*r" && c.letter == 'T') {
      height_ = c.integer();
    } else if (prefix == "*r" && c.letter == 'S') {
      width_ = c.integer();
    } else if (prefix == "*r" && c.letter == 'A') {
      // An area still open when the next one starts is kept as an image of its own.
      Close();
      RasterImage image;
      image.offset = offset;
      image.startMode = c.integer();
      image.height = height_;
      image.widthPixels = width_;
      image.cursorX = cursorX_;
      image.cursorY = cursorY_;
      if (width_ < 0) throw DecodeError(offset, "raster started without a width");
      // Larger than any page: refused before a row of that size is asked for.
      if (width_ > kMaxRasterSide || height_ > kMaxRasterSide)
        throw DecodeError(offset, "raster width or height past any page");
      // Rounds up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
      image.rowBytes = static_cast<size_t>((width_ * bpp_ + 7) / 8);
      image.compression = compression_;
      image.pixelPackBits = pixelPackBits_;
      current_ = std::make_unique<RasterImage>(std::move(image));
      // The first delta row needs a blank seed of the full row size, because DecodeDeltaRow never
      // lengthens its row.
      seed_.assign(current_->rowBytes, 0);
    } else if ((prefix == "*b" || prefix == "/b") && c.letter == 'M') {
      compression_ = static_cast<int>(c.integer());
      pixelPackBits_ = prefix == "/b";
      // Rows already stored stay as they were decoded; the image records the last method set while
      // it was open.
      if (current_) {
        current_->compression = compression_;
        current_->pixelPackBits = pixelPackBits_;
      }
    } else if (prefix == "*b" && (c.letter == 'W' || c.letter == 'V')) {
      if (!current_) {
        if (c.data.empty()) return;  // an empty block outside a raster area
        throw DecodeError(offset, "raster data outside a raster area");
      }
      Data(c.data, offset);
    } else if (prefix == "*b" && c.letter == 'Y') {
      // Raster Y offset: the skipped rows are blank, the seed row zero.
      seed_.assign(seed_.size(), 0);
      // Checked before the loop below, which allocates one row per step. A zero or negative count
      // adds no rows.
      if (c.integer() > 65535) throw DecodeError(offset, "raster Y offset past any page");
      if (current_)
        for (long long k = c.integer(); k > 0; --k) current_->rows.push_back(Bytes(current_->rowBytes, 0));
    } else if (prefix == "*r" && (c.letter == 'C' || c.letter == 'B')) {
      Close();
    }
  }

  std::vector<RasterImage> Finish() {
    Close();
    return std::move(images_);
  }

private:
  // Decoded rows pass through here, so stored rows have exactly rowBytes bytes, zero-padded or
  // cut, and seed_ holds the latest one. The seed is copied before the row is moved away.
  void Row(Bytes row) {
    row = Fit(std::move(row), current_->rowBytes);
    seed_ = row;
    current_->rows.push_back(std::move(row));
  }

  // Needs an open area, which Command checks. Empty data still makes a row under most methods: a
  // blank one for method 0, a copy of the seed for method 3, but none for method 5.
  void Data(const Bytes &data, size_t offset) {
    switch (compression_) {
    case 0: Row(data); break;
    case 1: Row(DecodeRunLength(data)); break;
    case 2: Row(DecodePackBits(data, pixelPackBits_ ? 3 : 1)); break;
    case 3: Row(DecodeDeltaRow(data, seed_)); break;
    case 5:
      // Each block of adaptive items starts from a zero seed row.
      seed_.assign(current_->rowBytes, 0);
      Adaptive(data, offset);
      break;
    default: throw DecodeError(offset, "compression method " + std::to_string(compression_) + " is not decoded");
    }
  }

  void Adaptive(const Bytes &block, size_t offset) {
    size_t i = 0;
    while (i < block.size()) {
      if (i + 3 > block.size()) throw DecodeError(offset, "adaptive item header cut short");
      uint8_t method = block[i];
      // The count is big-endian. For methods 4 and 5 it counts rows and no data follows; for the
      // others it is the length of the data. 04 00 0A adds ten blank rows, and 05 00 03 repeats
      // the previous row three times.
      size_t count = size_t(block[i + 1]) << 8 | block[i + 2];
      i += 3;
      if (method == 4 || method == 5) {
        Bytes row = method == 4 ? Bytes(current_->rowBytes, 0) : seed_;
        for (size_t k = 0; k < count; ++k) Row(row);
        continue;
      }
      if (i + count > block.size()) throw DecodeError(offset, "adaptive item runs past its block");
      Bytes data(block.begin() + i, block.begin() + i + count);
      i += count;
      switch (method) {
      case 0: Row(data); break;
      case 1: Row(DecodeRunLength(data)); break;
      case 2: Row(DecodePackBits(data, pixelPackBits_ ? 3 : 1)); break;
      case 3: Row(DecodeDeltaRow(data, seed_)); break;
      default: throw DecodeError(offset, "adaptive item of method " + std::to_string(method));
      }
    }
  }

  // Without the reset, the moved-from image would still look open and be stored a second time.
  void Close() {
    if (current_) images_.push_back(std::move(*current_));
    current_.reset();
  }

  int bpp_;
  // -1 means not given yet. A missing width is refused when a raster starts, while a missing
  // height is passed on as -1.
  long long height_ = -1, width_ = -1;
  long long cursorX_ = -1, cursorY_ = -1;
  int compression_ = 0;
  bool pixelPackBits_ = false;
  Bytes seed_;
  std::unique_ptr<RasterImage> current_;  // the raster area open, if any
  std::vector<RasterImage> images_;
};

} // namespace

// The pixel depth is not read from the stream, so the caller must know it; it decides the length
// of the rows.
std::vector<RasterImage> ExtractRaster(const std::vector<Item> &items, int bitsPerPixel) {
  RasterWalker walker(bitsPerPixel);
  for (const Item &item : items)
    if (item.kind == Item::Pcl) walker.Command(item.pcl, item.offset);
  return walker.Finish();
}

} // namespace qxdecode
