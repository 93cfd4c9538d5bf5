// The Win32 side of the platform layer. Cases that need a COM port take its
// name from $QMX_WIN_TEST_PORT: a port whose far end echoes every byte.
#include <initguid.h>  // defines GUID_DEVCLASS_PORTS here
#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/discovery/port_discovery.h"
#include "core/platform/registry_provider.h"
#include "core/platform/serial_backend.h"
#include "core/platform/wake_event.h"
#include "core/platform/win32/comm_state_map.h"
#include "core/settings/settings_path.h"
#include "core/production/shared_file.h"
#include "image/file_io.h"
#include "image/intel_hex.h"
#include "image/raw_binary.h"
#include "library/switch_notice.h"

namespace qmx {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed on the steady clock, so the timing checks below are not thrown off if
// the wall clock is changed.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Each row pairs a flow code with the handshake members it must produce. Codes 1 and 2 each turn
// on one input line and hold the matching output line enabled, code 3 turns on XON/XOFF both ways,
// and code 7 is treated like 0, with everything off.
TEST(CommStateMap, HandshakeModesAndCodes) {
  struct Row {
    int flow;
    DWORD cts, dsr, dtr, rts, outX, inX;
  };
  const Row rows[] = {
      {0, 0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 0, 0},
      {1, 1, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_ENABLE, 0, 0},
      {2, 0, 1, DTR_CONTROL_ENABLE, RTS_CONTROL_DISABLE, 0, 0},
      {3, 0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 1, 1},
      {7, 0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 0, 0},
  };
  for (const Row& row : rows) {
    // Tags any failure with the row's flow code, since all rows share the same assertions.
    SCOPED_TRACE(row.flow);
    // Start from the opposite of every expected handshake member, and with
    // members the mapping must leave as the driver reported them.
    DCB dcb{};
    dcb.fOutxCtsFlow = !row.cts;
    dcb.fOutxDsrFlow = !row.dsr;
    // Starts from a value that always differs from the expected one. For flow 2, where ENABLE is
    // expected, the start is HANDSHAKE; for every other row it is ENABLE, where DISABLE is
    // expected.
    dcb.fDtrControl = row.dtr == DTR_CONTROL_ENABLE ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    // Same idea for RTS: TOGGLE where ENABLE is expected (flow 1), otherwise ENABLE where DISABLE
    // is expected.
    dcb.fRtsControl = row.rts == RTS_CONTROL_ENABLE ? RTS_CONTROL_TOGGLE : RTS_CONTROL_ENABLE;
    dcb.fOutX = !row.outX;
    dcb.fInX = !row.inX;
    // These four members fall outside the handshake. The expectations below require the mapping to
    // keep them as they were.
    dcb.fBinary = 1;
    dcb.fAbortOnError = 1;
    dcb.XonChar = 0x11;
    dcb.XoffLim = 77;
    // 57600 must reach BaudRate unchanged, 0x107 ends as ByteSize 7, 0x202 and 0x302 each map to a
    // value of 2, and the last field is the row's flow code.
    const LineSettings s{57600, 0x107, 0x202, 0x302, row.flow};
    // Edits dcb in place. It overwrites only what the settings decide and leaves every other
    // member alone.
    MapLineSettings(s, dcb);
    EXPECT_EQ(dcb.BaudRate, 57600u);
    EXPECT_EQ(dcb.ByteSize, 7);  // low bytes only, as the channel's codes
    EXPECT_EQ(dcb.StopBits, 2);
    EXPECT_EQ(dcb.Parity, 2);
    EXPECT_EQ(dcb.fOutxCtsFlow, row.cts);
    EXPECT_EQ(dcb.fOutxDsrFlow, row.dsr);
    EXPECT_EQ(dcb.fDtrControl, row.dtr);
    EXPECT_EQ(dcb.fRtsControl, row.rts);
    EXPECT_EQ(dcb.fOutX, row.outX);
    EXPECT_EQ(dcb.fInX, row.inX);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fAbortOnError, 1u);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffLim, 77);
  }
}

// A bare name gets the "\\.\" device prefix, which Win32 requires for COM10 and above. A name that
// already has the prefix comes back unchanged, and an empty name gives the bare prefix. PortExists
// is false for a port number no test machine is expected to have and for an empty name.
TEST(DevicePath, PortNamesAndPaths) {
  EXPECT_EQ(DevicePathForPort("COM5"), "\\\\.\\COM5");
  EXPECT_EQ(DevicePathForPort("COM12"), "\\\\.\\COM12");
  EXPECT_EQ(DevicePathForPort("\\\\.\\COM12"), "\\\\.\\COM12");
  EXPECT_EQ(DevicePathForPort(""), "\\\\.\\");
  EXPECT_FALSE(PortExists("COM251"));
  EXPECT_FALSE(PortExists(""));
}

TEST(WakeEvent, ManualResetAndTimeout) {
  WakeEvent event;
  ASSERT_TRUE(event.Valid());
  // Wait(0) only polls: it is false while the event is clear.
  EXPECT_FALSE(event.Wait(0));
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  EXPECT_TRUE(event.Wait(0));  // stays set until Reset
  event.Reset();
  const auto start = Clock::now();
  // A bounded wait on a clear event times out and returns false. The lower bound of 50 rather than
  // 60 allows for timer granularity.
  EXPECT_FALSE(event.Wait(60));
  EXPECT_GE(MsSince(start), 50);
  // Set from another thread wakes an unbounded wait.
  auto waiter = std::async(std::launch::async, [&] { return event.Wait(-1); });
  // The pause lets the waiter block before Set. If Set comes first anyway, the manual-reset event
  // stays set and the wait still succeeds.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  event.Set();
  // The 5 s bound turns a lost wake-up into a failure instead of a hung test.
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

TEST(SwitchNotice, SetsTheHostsEventAndLeavesItOpen) {
  // An auto-reset event that starts clear: a successful zero wait both proves it was set and
  // clears it again.
  const HANDLE event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  SendSwitchNotice(reinterpret_cast<intptr_t>(event));
  EXPECT_EQ(::WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // Still the host's: usable again after the notice.
  SendSwitchNotice(reinterpret_cast<intptr_t>(event));
  // Because the first wait cleared the event, this check passes only if the second notice set it
  // again.
  EXPECT_EQ(::WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // CloseHandle succeeding shows the notice left the host's handle open.
  EXPECT_TRUE(::CloseHandle(event));
}

TEST(SettingsPath, WindowsFolders) {
  SettingsPathInputs in;
  in.programPath = "C:\\Tools\\Qmx71aApp.exe";
  // No folder is writable, so the program's own folder cannot be chosen.
  in.dirWritable = [](const std::string&) { return false; };
  in.xdgConfigHome = "C:\\Users\\u\\AppData\\Roaming";
  in.home = "C:\\Users\\u";
  // An absolute config home gives <config home>\qmx71a\<program name>.ini.
  EXPECT_EQ(SettingsFilePath(in), "C:\\Users\\u\\AppData\\Roaming\\qmx71a\\Qmx71aApp.ini");
  in.xdgConfigHome = "AppData";  // relative: not a place to write to
  // A relative config home is passed over in favour of <home>\.config\qmx71a.
  EXPECT_EQ(SettingsFilePath(in), "C:\\Users\\u\\.config\\qmx71a\\Qmx71aApp.ini");
  in.dirWritable = [](const std::string& dir) { return dir == "C:\\Tools"; };
  // A writable program folder wins over both, and the file sits beside the executable.
  EXPECT_EQ(SettingsFilePath(in), "C:\\Tools\\Qmx71aApp.ini");

  // Inputs taken from the running process, where the program path must be the absolute path of
  // this test's own .exe.
  const SettingsPathInputs process = ProcessSettingsInputs("");
  EXPECT_TRUE(std::filesystem::path(process.programPath).is_absolute()) << process.programPath;
  EXPECT_EQ(std::filesystem::path(process.programPath).extension(), ".exe");
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[MAX_PATH];
    ASSERT_NE(::GetTempPathA(MAX_PATH, base), 0u);
    // One folder per process, so test runs at the same time do not share files.
    dir_ = std::filesystem::path(base) / ("qmx-win-test-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string In(const std::string& name) const { return (dir_ / name).string(); }
  // Lists the bare file names in the folder; directory order is unspecified, so callers compare it
  // only when it holds a single entry.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }
  std::filesystem::path dir_;
};

TEST_F(TempFolder, WriteReplacesAndReadKnowsTheLimit) {
  const std::string file = In("image.hex");
  // The old contents are longer than the new ones, so the replace must also shorten the file to
  // exactly 5 bytes.
  std::ofstream(file, std::ios::binary) << "old contents that are longer";
  ASSERT_TRUE(WriteFileReplacing(file, "new\r\n"));
  // Replaced in place, and no temporary left beside it.
  EXPECT_EQ(Names(), std::vector<std::string>{"image.hex"});
  const FileContents whole = ReadWholeFile(file, 100);
  EXPECT_EQ(whole.status, FileReadStatus::kOk);
  EXPECT_EQ(std::string(whole.bytes.begin(), whole.bytes.end()), "new\r\n");

  // With a limit of 3 and keepPrefix set, the file's 5 bytes give kTooLong, length 5 (the full
  // size) and only the first 3 bytes, "new".
  const FileContents cut = ReadWholeFile(file, 3, /*keepPrefix=*/true);
  EXPECT_EQ(cut.status, FileReadStatus::kTooLong);
  EXPECT_EQ(cut.length, 5u);
  EXPECT_EQ(std::string(cut.bytes.begin(), cut.bytes.end()), "new");

  // A folder and a missing file both give kCannotRead.
  EXPECT_EQ(ReadWholeFile(dir_.string(), 100).status, FileReadStatus::kCannotRead);
  EXPECT_EQ(ReadWholeFile(In("missing.bin"), 100).status, FileReadStatus::kCannotRead);
  EXPECT_FALSE(WriteFileReplacing(In("no-such-folder\\x.bin"), "x"));
  // The trailing backslash names the folder itself, not a file, so the write fails.
  EXPECT_FALSE(WriteFileReplacing(dir_.string() + "\\", "x"));
}

// Our paths are UTF-8: a name outside the ANSI code page is saved under that
// very name (seen through the wide calls), and a file another program made
// under one loads, through the image's files and the production's shared file.
TEST_F(TempFolder, JapaneseNamesLoadSaveAndLock) {
  const std::string folder = dir_.string() + "\\";
  MemoryImage image;
  image.SetSize(256);
  // XOR with i yields 256 distinct byte values, so any misplaced byte shows up in the comparison.
  for (int i = 0; i < 256; ++i) image.Data()[i] = static_cast<std::uint8_t>(0xCC ^ i);
  ASSERT_TRUE(SaveIntelHex(image, folder + "データ.hex"));
  // The wide call proves the UTF-8 name was stored on disk as those characters, not as ANSI
  // replacements.
  EXPECT_NE(::GetFileAttributesW((dir_.wstring() + L"\\データ.hex").c_str()), INVALID_FILE_ATTRIBUTES);
  MemoryImage back;
  back.SetSize(256);
  ASSERT_TRUE(LoadIntelHex(folder + "データ.hex", back));
  EXPECT_TRUE(std::equal(image.Data(), image.Data() + 256, back.Data()));

  // Made through the wide API with CREATE_NEW, the way another program would make it; the handle
  // is closed before loading.
  const HANDLE made = ::CreateFileW((dir_.wstring() + L"\\読出し.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(::WriteFile(made, "\x5A\xA5\x3C", 3, &written, nullptr));
  ::CloseHandle(made);
  std::int32_t length = 0;
  // The length out-parameter reports the file's size, here 3 bytes.
  ASSERT_EQ(LoadBinary(folder + "読出し.bin", back, &length), BinaryLoadStatus::kOk);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(back.Data()[0], 0x5A);
  EXPECT_EQ(back.Data()[2], 0x3C);
  ASSERT_TRUE(SaveBinary(image, folder + "読出し.bin"));
  // After SaveBinary over the 3-byte file, its length is the full 256-byte image.
  EXPECT_EQ(ReadWholeFile(folder + "読出し.bin", 1000).length, 256u);

  std::string why;
  // Open returns null on failure and puts the reason in why.
  const auto log = production::SharedFile::Open(folder + "記録.csv", &why);
  ASSERT_NE(log, nullptr) << why;
  EXPECT_TRUE(log->TryLock());
  EXPECT_TRUE(log->Append("1,OK\r\n"));
  log->Unlock();
  EXPECT_NE(::GetFileAttributesW((dir_.wstring() + L"\\記録.csv").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TempFolder, SerialBackendRefusesWhatIsNoPort) {
  const std::string file = In("not-a-port");
  // An ordinary file, which the backend must reject even though it can be opened.
  std::ofstream(file) << "x";
  auto backend = MakeSerialBackend();
  EXPECT_FALSE(backend->Open(file));
  EXPECT_FALSE(backend->Open(DevicePathForPort("COM251")));
  EXPECT_FALSE(backend->IsOpen());
  std::uint8_t byte = 0;
  // Read and Write return -1 while nothing is open.
  EXPECT_EQ(backend->Write(&byte, 1), -1);
  EXPECT_EQ(backend->Read(&byte, 1), -1);
  EXPECT_FALSE(backend->SetDtr(true));
  backend->Close();  // harmless when closed
  WakeEvent stop;
  // Starts at 5 so the check shows WaitReceive writes 0 when closed.
  int queued = 5;
  EXPECT_EQ(backend->WaitReceive(stop, &queued), ReceiveWait::Closed);
  EXPECT_EQ(queued, 0);
}

// Registry keys are written to the test's own prefix and removed afterwards.
// Not volatile: a volatile key would make the missing keys above it volatile
// too, and the system could then keep no lasting device key below them.
class RegistryKeys : public ::testing::Test {
 protected:
  static constexpr const char* kInstances = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_7E51&PID_0A17";
  // Maps each device's name to its COM name; the test adds only its own two values.
  static constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

  // Creates the key and any missing parents, then writes a REG_SZ whose size counts the
  // terminating null. It returns false when the key cannot be created.
  static bool SetText(const std::string& key, const char* name, const std::string& text) {
    HKEY h = nullptr;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                          &h, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const LONG rc = ::RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>(text.size() + 1));
    ::RegCloseKey(h);
    return rc == ERROR_SUCCESS;
  }
  // Deletes the whole instance tree and only the two test values from the port map, leaving every
  // other port entry in place.
  void TearDown() override {
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kInstances);
    HKEY h = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS) {
      ::RegDeleteValueA(h, "\\Device\\QmxTest0");
      ::RegDeleteValueA(h, "\\Device\\QmxTest1");
      ::RegCloseKey(h);
    }
  }
};

TEST_F(RegistryKeys, InstanceNamesAndPortMap) {
  const std::string base = kInstances;
  // The first write doubles as the test for whether HKLM is writable.
  if (!SetText(base + "\\5&1a2b&0&1", "FriendlyName", "QMX-71A Serial (COM41)")) {
    GTEST_SKIP() << "HKLM is not writable here";
  }
  // An instance without FriendlyName still gets a place in the list, as an empty string.
  ASSERT_TRUE(SetText(base + "\\5&1a2b&0&2", "Other", "no friendly name"));
  ASSERT_TRUE(SetText(kSerialComm, "\\Device\\QmxTest0", "COM41"));
  ASSERT_TRUE(SetText(kSerialComm, "\\Device\\QmxTest1", "COM42"));

  RegistryDeviceListProvider provider;
  EXPECT_EQ(provider.InstanceNames("VID_7E51&PID_0A17"),
            (std::vector<std::string>{"QMX-71A Serial (COM41)", ""}));
  EXPECT_TRUE(provider.InstanceNames("VID_7E51&PID_0A99").empty());
  const auto map = provider.SerialPortMap();
  // Finds an entry by device name; an absent entry counts as a mismatch.
  const auto has = [&](const char* entry, const char* port) {
    for (const auto& e : map) {
      if (e.first == entry) return e.second == port;
    }
    return false;
  };
  EXPECT_TRUE(has("\\Device\\QmxTest0", "COM41"));
  EXPECT_TRUE(has("\\Device\\QmxTest1", "COM42"));
}

// A present device is made through SetupDi (wine lists a registered one as
// present), which also writes its instance key and friendly name; the port
// map entry is written by hand. Discovery then finds the port by name alone.
TEST_F(RegistryKeys, DiscoveryFindsAPresentProgrammerAndNotAGoneOne) {
  ::SetEnvironmentVariableA("QMX71_PORT", nullptr);
  const HDEVINFO set = ::SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  // This device's id differs from kInstances, so TearDown does not remove it and the test deletes
  // its key at the end.
  if (!::SetupDiCreateDeviceInfoA(set, "USB\\VID_7E51&PID_0A16\\QMXTEST1", &GUID_DEVCLASS_PORTS, nullptr, nullptr,
                                  0, &device)) {
    ::SetupDiDestroyDeviceInfoList(set);
    GTEST_SKIP() << "cannot create a device here";
  }
  const char name[] = "QMX-71A Serial (COM45)";
  // sizeof name counts the terminating null, which REG_SZ data needs.
  ASSERT_TRUE(::SetupDiSetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME,
                                                  reinterpret_cast<const BYTE*>(name), sizeof name));
  // Registering the device is what makes it present.
  ASSERT_TRUE(::SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr));
  ASSERT_TRUE(SetText(kSerialComm, "\\Device\\QmxTest0", "COM45"));
  // COM46 belongs to no named device, so only the friendly name can lead discovery to COM45.
  ASSERT_TRUE(SetText(kSerialComm, "\\Device\\QmxTest1", "COM46"));  // a port of another device

  RegistryDeviceListProvider provider;
  PortDiscovery discovery(provider);
  EXPECT_EQ(DiscoverProgrammerPort(discovery), "COM45");

  // Unplugged: the instance key stays, the device is no longer present.
  ASSERT_TRUE(::SetupDiRemoveDevice(set, &device));
  ::SetupDiDestroyDeviceInfoList(set);
  // A fresh discovery after removal; the key is still there, but an empty string means no present
  // programmer was found.
  PortDiscovery after(provider);
  EXPECT_EQ(DiscoverProgrammerPort(after), "");
  ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_7E51&PID_0A16\\QMXTEST1");
}

}  // namespace
}  // namespace qmx
