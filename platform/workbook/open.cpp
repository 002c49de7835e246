// Opening a workbook file by its name and content.
#include "workbook/workbook.h"
#include "workbook/detail.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace workbook {

std::unique_ptr<Book> open(const std::string& path, const Limits& limits) {
    // The name is checked before the disk is touched, so a wrong extension fails with Name even
    // when the file is missing.
    if (!isworkbookname(path)) throw Error(Error::Kind::Name, kBadName);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A failure of file_size and a path that is not a regular file both report Io.
    if (ec || !std::filesystem::is_regular_file(path, ec)) throw Error(Error::Kind::Io, kCannotOpen);
    if (size > limits.maxFileBytes) refuse(kTooLarge);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(path, std::ios::binary);
    // Reading one byte past the expected size catches a file that grew after file_size. A shorter
    // read already fails read() itself.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || in.get() != EOF)
        throw Error(Error::Kind::Io, kCannotOpen);
    const std::filesystem::path p(path);
    const std::string ext = [&] {
        std::string e = p.extension().string();
        for (char& c : e)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return e;
    }();
    // Only .csv is chosen by its extension; .xls and .xlsx are told apart by their content below.
    if (ext == ".csv") return opencsv(std::move(bytes), p.stem().string(), limits);
    if (iscompoundfile(bytes)) {
        if (isencryptedpackage(bytes)) refuse(kPassword);
        // The cells the sheets claim are counted before libfreexl allocates them.
        const auto cells = xlscellcount(bytes);
        if (!cells) refuse(kDamaged);
        if (*cells > limits.maxXlsCells) refuse(kSheetTooLarge);
        // libfreexl reopens the file by its path, so the in-memory copy is no longer used.
        bytes.clear();
        return openxls(path, limits);
    }
    return openxlsx(std::move(bytes), limits);
}

} // namespace workbook
