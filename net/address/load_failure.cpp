#include "net/address/load_failure.h"

#include "net/address/address_file.h"

diag::UserText LoadFailureText(HRESULT hr) {
    using diag::UserText;
    switch (hr) {
    case E_FAIL:
        return UserText::AddressMalformed;
    case E_INVALIDARG:
        return UserText::AddressInvalid;
    case E_POINTER:
        return UserText::NoAddressGiven;
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND):
        return UserText::AddressFileMissing;
    case HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE):
        return UserText::AddressFileTooLarge;
    case E_NO_ADDRESS_IN_FILE:
        return UserText::AddressFileEmpty;
    default:
        break;
    }
    // The other errors of opening or reading a file: a folder, a file held
    // open, a pipe or a device.
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32)
        return UserText::AddressFileUnreadable;
    return UserText::AddressNotTaken;
}
