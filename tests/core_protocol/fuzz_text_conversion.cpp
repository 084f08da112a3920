// Fuzz target: the byte-text decoders and encoders. Checks that they agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/TextConversionDetail.h"
#include "platform/CodePage.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const std::string text(bytes, size);  // zero-terminated copy; may stop early at a zero byte

    const QString decoded = DecodeReceivedText(text.c_str());
    Check(text.c_str()[0] != '\0' || decoded.isEmpty());
    (void)StackTextToWide(text.c_str());

    // Our own decoder: the counted length, the conversion and the strict reading agree.
    const std::ptrdiff_t length = Utf8ToUtf16Length(bytes, size);
    std::vector<char16_t> out(size + 1);
    const std::ptrdiff_t written = Utf8ToUtf16(out.data(), out.size(), bytes, size);
    Check(length == written);
    if (length >= 0) {
        Check(IsValidUtf8(bytes, size));
        if (length > 0) {
            std::vector<char16_t> tight(static_cast<std::size_t>(length) - 1);
            Check(Utf8ToUtf16(tight.data(), tight.size(), bytes, size) == -1);
        }
    }
    std::string inPlace = text;
    std::optional<std::u16string> copy;
    char *result = Utf8ToAnsiInPlace(inPlace.data(), &copy);
    Check((result != nullptr) == copy.has_value());
    Check(std::string(inPlace.c_str()).size() <= std::string(text.c_str()).size());

    // Code page 936 both ways: an encodable text survives the trip or is refused as too long.
    std::vector<char> gbk(kGbkTextBytes);
    if (WideToGbk(gbk.data(), decoded)) {
        std::vector<char16_t> wide(kGbkWideUnits);
        Check(GbkToWide(gbk.data(), wide.data()));
    }
    char oem[kOemTextBytes];
    if (WideToOem(decoded, oem))
        Check(std::string(oem).size() < kOemTextBytes);
    const QString back = CodePage::Decode(CodePage::Encode(decoded, CodePage::kUtf8), CodePage::kUtf8);
    Check(back.size() == decoded.size());
    return 0;
}
