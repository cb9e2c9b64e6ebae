#include "core/code_page_conversion.h"

#include <iconv.h>

#include <string>

namespace kelp {
namespace {

// glibc names the Windows code pages "CP" and the number (CP1252, CP932, CP1251...).
std::string iconvName(uint32_t codePage) {
    return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
}

// One conversion descriptor for one call: iconv keeps shift state in it.
class Converter {
  public:
    Converter(const std::string& to, const std::string& from)
        : handle_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> convert(std::string_view input) {
        if (!ok()) return std::nullopt;
        std::string output(input.size() * 4 + 16, '\0');
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char* out = output.data();
        size_t outLeft = output.size();
        // Any character without a counterpart stops it (EILSEQ): no transliteration is asked.
        if (iconv(handle_, &in, &inLeft, &out, &outLeft) == size_t(-1)) return std::nullopt;
        if (iconv(handle_, nullptr, nullptr, &out, &outLeft) == size_t(-1)) return std::nullopt;
        output.resize(output.size() - outLeft);
        return output;
    }

  private:
    iconv_t handle_;
};

} // namespace

std::optional<std::string> convertFromUtf8(std::string_view utf8, uint32_t codePage) {
    return Converter(iconvName(codePage), "UTF-8").convert(utf8);
}

std::optional<std::string> convertToUtf8(std::string_view bytes, uint32_t codePage) {
    return Converter("UTF-8", iconvName(codePage)).convert(bytes);
}

bool canConvert(uint32_t codePage) {
    return Converter(iconvName(codePage), "UTF-8").ok();
}

std::optional<uint32_t> systemCodePage() {
    return std::nullopt;
}

} // namespace kelp
