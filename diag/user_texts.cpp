/*
 * Keeps the wording shown to the user in one constant table and reads it in two directions. Going
 * out, FormatUserText asks for the user's language, TextIn picks that column of the row RowOf
 * finds, and the argument is printed into the caller's buffer. Coming back, FindBoxText compares a
 * string already on screen with the box texts in both languages, so it does not depend on the
 * current language setting. Nothing here changes at run time.
 */
#include "diag/user_texts.h"

#include <cwchar>
#include <initializer_list>

namespace diag {
namespace {

struct TextRow {
    UserText text;
    const wchar_t* pChinese;
    const wchar_t* pEnglish;
};

// Each string is used as a printf format with a single wide string argument: it may hold one %ls
// at most, and a literal percent sign must be doubled.
constexpr TextRow kTexts[] = {
    {UserText::HostNotFound, L"无法解析主机名：%ls",
     L"The server's host name could not be resolved: %ls"},
    {UserText::NoAnswer, L"连接超时",
     L"The connection timed out: no server answered at this address within 3 seconds."},
    {UserText::NoServer, L"服务器不存在",
     L"There is no server at this address: what answered is no streaming server of ours."},
    {UserText::TooManyConnections, L"连接数太多，拒绝连接",
     L"The server has too many connections and refused this one: try again later."},
    {UserText::AddressLabel, L"服务器地址，例如 LUX5://192.168.1.20:9001：",
     L"Server address, for example LUX5://192.168.1.20:9001:"},
    {UserText::AddressMalformed, L"地址的格式应为 LUX5://主机:端口，或为一个 .lux5 文件",
     L"the address must look like LUX5://host:port, or name a .lux5 file"},
    {UserText::AddressInvalid,
     L"地址的格式应为 LUX5://主机:端口：主机名最多 253 个字符，IPv6 地址写在方括号中",
     L"the address must look like LUX5://host:port: a host name of at most 253 characters, an "
     L"IPv6 address in brackets"},
    {UserText::NoAddressGiven, L"没有给出地址", L"no address was given"},
    {UserText::AddressFileMissing, L"该 .lux5 文件不存在：请检查它的路径",
     L"the .lux5 file does not exist: check its path"},
    {UserText::AddressFileUnreadable,
     L"无法读取该 .lux5 文件：它必须是磁盘上您可以读取、且没有被其他程序占用的文件",
     L"the .lux5 file cannot be read: it must be a file on a disk that you may read and that no "
     L"other program holds"},
    {UserText::AddressFileTooLarge, L"该 .lux5 文件大于 4096 字节：它只应有一行 LUX5://主机:端口",
     L"the .lux5 file is larger than 4096 bytes: it holds one line, LUX5://host:port"},
    {UserText::AddressFileEmpty, L"该 .lux5 文件中没有地址：请在其中写一行 LUX5://主机:端口",
     L"the .lux5 file holds no address: write one line in it, LUX5://host:port"},
    {UserText::AddressNotTaken, L"筛选器没有接受该地址", L"the filter did not take the address"},
};

// FindBoxText returns the first match, so no text listed here may begin with the compared part of
// another.
constexpr UserText kBoxTexts[] = {UserText::HostNotFound, UserText::NoAnswer, UserText::NoServer,
                                  UserText::TooManyConnections};

const TextRow& RowOf(UserText text) {
    for (const TextRow& row : kTexts)
        if (row.text == text)
            return row;
    return kTexts[0]; // every text has its row
}

// The text, or its part before its %ls, begins shown.
bool Begins(const wchar_t* shown, const wchar_t* pText) {
    const wchar_t* pArgument = std::wcsstr(pText, L"%ls");
    // For the Chinese HostNotFound text this gives 8, the characters before %ls; for NoAnswer,
    // which has none, all 4.
    const std::size_t length = pArgument ? std::size_t(pArgument - pText) : std::wcslen(pText);
    // A shown string shorter than length differs at its terminating null, so it does not match.
    return std::wcsncmp(shown, pText, length) == 0;
}

} // namespace

const wchar_t* TextIn(UserText text, Language language) {
    const TextRow& row = RowOf(text);
    return language == Language::Chinese ? row.pChinese : row.pEnglish;
}

void FormatUserText(UserText text, const wchar_t* argument, wchar_t* buffer, std::size_t size) {
    // A text without %ls ignores the extra argument.
    std::swprintf(buffer, size, TextIn(text, UserLanguage()), argument ? argument : L"");
}

bool FindBoxText(const wchar_t* shown, UserText* pText) {
    for (UserText text : kBoxTexts)
        for (Language language : {Language::Chinese, Language::English})
            if (Begins(shown, TextIn(text, language))) {
                *pText = text;
                return true;
            }
    // *pText is left untouched here.
    return false;
}

} // namespace diag
