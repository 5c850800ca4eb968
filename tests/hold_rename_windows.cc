// Loaded into nibl.exe by the interrupt test before it starts, in place of
// the preloaded library on POSIX. It redirects nibl's import of
// MoveFileExW: the rename that would put a finished temporary output file
// in place first tells the test, through one named event, that the file
// exists, then waits for the other, which the test sets only after its
// console event: the event meets the temporary file every time.
#include <windows.h>

#include <cstring>

namespace {

using MoveFileExFunction = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
MoveFileExFunction real_move = nullptr;

HANDLE OpenNamedEvent(const wchar_t* variable, DWORD access) {
  wchar_t name[256];
  DWORD length = ::GetEnvironmentVariableW(variable, name, 256);
  if (length == 0 || length >= 256) return nullptr;
  return ::OpenEventW(access, FALSE, name);
}

BOOL WINAPI HeldMoveFileEx(LPCWSTR from, LPCWSTR to, DWORD flags) {
  HANDLE ready = OpenNamedEvent(L"NIBL_TEST_READY", EVENT_MODIFY_STATE);
  HANDLE go = OpenNamedEvent(L"NIBL_TEST_GO", SYNCHRONIZE);
  if (ready != nullptr && go != nullptr && ::SetEvent(ready)) {
    ::WaitForSingleObject(go, INFINITE);
  }
  return real_move(from, to, flags);
}

// The program's own import table holds the address it calls.
void RedirectImport() {
  auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(
           base + imports.VirtualAddress);
       module->Name != 0; ++module) {
    auto* names =
        reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->OriginalFirstThunk);
    auto* slots =
        reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(
          base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name),
                      "MoveFileExW") != 0) {
        continue;
      }
      DWORD protection;
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function,
                       PAGE_READWRITE, &protection);
      real_move = reinterpret_cast<MoveFileExFunction>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&HeldMoveFileEx);
      ::VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function,
                       protection, &protection);
    }
  }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) RedirectImport();
  return TRUE;
}
