// Response decoding: a body that declares no charset, or declares GBK under
// its exact names, comes back as its text up to the first zero byte.
#include "fuzz/fuzz_input.h"
#include "regexp/reg_exp.h"
#include "text/search.h"
#include "winhttp/response_text.h"

using namespace melodrin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks a declaration to put in front of the rest.
  static const char* const kDeclarations[] = {
      "", "<meta charset=gbk>", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
      "<meta charset='utf-8'>", "<META CHARSET=UTF-8>"};
  const int choice = data[0] % 5;
  Bytes body(kDeclarations[choice], kDeclarations[choice] + std::char_traits<char>::length(kDeclarations[choice]));
  bool ascii = true;
  for (std::size_t i = 1; i < size; ++i) {
    body.push_back(static_cast<char>(data[i]));
    ascii = ascii && data[i] != 0 && data[i] < 0x80;
  }

  RegExp reg_exp;
  const Text decoded = decode_response_text(body, reg_exp);
  const Text text = text_from_bytes(body);
  if (find_folded(left(text, kCharsetSearchBytes), "<meta", 1, true) == -1) FUZZ_CHECK(decoded == text);
  if (choice == 1 || choice == 2) FUZZ_CHECK(decoded == text);
  // ASCII behind a UTF-8 declaration reads the same.
  if (ascii && choice >= 3) FUZZ_CHECK(decoded == text);
  return 0;
}
