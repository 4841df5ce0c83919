// Port names and bindings against a folder standing in for the machine's devices and udev: what
// each COM number reaches, which devices are listed, which stable name a binding uses, and what a
// binding may and may not replace.

#include "platform/folderlisting.h"
#include "platform/portbinding.h"
#include "platform/portidentity.h"
#include "tests/core/tempfolder.h"
#include "tests/support/fakedevices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The devices and a working folder that the test runs in (COM numbers resolve against it).
class PortIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(m_work.File("run"));
        m_oldFolder = fs::current_path();
        fs::current_path(m_work.File("run"));
    }
    void TearDown() override { fs::current_path(m_oldFolder); }

    std::string Label(int nPort) const {
        const auto device = m_devices.Identity().DeviceOfPort(nPort);
        return device ? PortLabel(*device) : "nothing";
    }
    std::string Ports() const { return m_work.File("run/ports"); }
    CBindOutcome Bind(int nPort, const std::string& strStable) const {
        return BindComPort(Ports(), nPort, strStable, m_devices.Identity());
    }

    CTempFolder m_work;
    CFakeDevices m_devices{m_work.File("root")};
    fs::path m_oldFolder;
};

} // namespace

TEST_F(PortIdentity, EntriesNameTheDeviceAndAdapterTheyReach) {
    m_devices.Plug(kFakeFtdi);
    m_devices.Plug(kFakeTwinA);
    m_devices.AddBuiltin("ttyS0", 0); // no UART behind it
    m_devices.AddBuiltin("ttyS1", 4);
    fs::create_directory(Ports());
    fs::create_symlink(m_devices.Root() + "/dev/serial/by-id/" + kFakeFtdi.strById, Ports() + "/COM9");
    const struct {
        int nPort;
        std::string strLabel;
    } cases[] = {
        {1, " (ttyUSB0 · FTDI FT232R USB UART · A50285BI)"}, // the default mapping
        {2, " (ttyUSB1 · 1a86 USB Serial)"},
        {3, "nothing"},                                      // ttyUSB2 is not plugged in
        {9, " (ttyUSB0 · FTDI FT232R USB UART · A50285BI)"}, // through ports/COM9 and its by-id name
        {25, "nothing"},                                     // ttyS0 without a UART
        {26, " (ttyS1)"},                                    // a UART, but udev knows no adapter
        {0, "nothing"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Label(c.nPort), c.strLabel) << "COM" << c.nPort;

    m_devices.Unplug("ttyUSB0");
    EXPECT_EQ(Label(1), "nothing");
    EXPECT_EQ(Label(9), "nothing") << "the binding dangles while its adapter is out";
}

TEST_F(PortIdentity, ListsPresentSerialDevicesWithTheirStableNames) {
    m_devices.Plug(kFakeFtdi);
    m_devices.Plug(kFakeTwinA);
    m_devices.Plug(kFakeTwinB);
    m_devices.AddBuiltin("ttyS0", 0);
    m_devices.AddBuiltin("ttyS1", 4);
    const std::string strById = m_devices.Root() + "/dev/serial/by-id/";
    const std::string strByPath = m_devices.Root() + "/dev/serial/by-path/";

    const std::vector<CSerialDevice> devices = m_devices.Identity().ListDevices();
    ASSERT_EQ(devices.size(), 4u);
    const struct {
        std::string strName;
        std::string strStable;
    } expected[] = {
        {"ttyS1", ""}, // udev gives built-in ports no stable name
        {"ttyUSB0", strById + kFakeFtdi.strById},
        {"ttyUSB1", strByPath + kFakeTwinA.strByPath}, // identical adapters: the USB socket tells them apart
        {"ttyUSB2", strByPath + kFakeTwinB.strByPath},
    };
    for (size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].strName, expected[i].strName);
        EXPECT_EQ(CPortIdentity::StableName(devices[i], devices), expected[i].strStable) << devices[i].strName;
    }

    // With its twin unplugged the remaining adapter's by-id name is its own again.
    m_devices.Unplug("ttyUSB1");
    const std::vector<CSerialDevice> left = m_devices.Identity().ListDevices();
    const auto twin = std::find_if(left.begin(), left.end(), [](const auto& d) { return d.strName == "ttyUSB2"; });
    ASSERT_NE(twin, left.end());
    EXPECT_EQ(CPortIdentity::StableName(*twin, left), strById + kFakeTwinB.strById);
}

TEST_F(PortIdentity, BindingLinksTheComNumberToTheStableName) {
    m_devices.Plug(kFakeFtdi);
    m_devices.Plug(kFakeTwinA);
    const std::string strFtdi = m_devices.Root() + "/dev/serial/by-id/" + kFakeFtdi.strById;
    const std::string strCh340 = m_devices.Root() + "/dev/serial/by-path/" + kFakeTwinA.strByPath;

    ASSERT_EQ(Bind(4, strFtdi).eResult, EBindResult::kBound);
    EXPECT_EQ(fs::read_symlink(Ports() + "/COM4"), strFtdi);
    EXPECT_EQ(Label(4), " (ttyUSB0 · FTDI FT232R USB UART · A50285BI)");

    // An existing binding is replaced, leaving no temporary entry behind.
    ASSERT_EQ(Bind(4, strCh340).eResult, EBindResult::kBound);
    EXPECT_EQ(fs::read_symlink(Ports() + "/COM4"), strCh340);
    EXPECT_EQ(std::distance(fs::directory_iterator(Ports()), fs::directory_iterator()), 1);
}

TEST_F(PortIdentity, BindingRefusesWhatItMustNotTouch) {
    m_devices.Plug(kFakeFtdi);
    const std::string strFtdi = m_devices.Root() + "/dev/serial/by-id/" + kFakeFtdi.strById;
    fs::create_directory(Ports());
    WriteBytes(Ports() + "/COM2", "a file of the user's");
    fs::create_symlink(m_devices.Root() + "/dev/ttyUSB0", m_devices.Root() + "/dev/serial/by-id/../escape");
    const struct {
        int nPort;
        std::string strTarget;
        EBindResult eResult;
    } cases[] = {
        {2, strFtdi, EBindResult::kNotALink},
        {0, strFtdi, EBindResult::kBadPort},
        {33, strFtdi, EBindResult::kBadPort},
        {3, m_devices.Root() + "/dev/ttyUSB0", EBindResult::kNotStable},                    // a node, not a name
        {3, m_devices.Root() + "/dev/serial/by-id/../escape", EBindResult::kNotStable},     // outside the folder
        {3, m_devices.Root() + "/dev/serial/by-id/usb-unplugged", EBindResult::kNotStable}, // no such name
        {3, "/etc/passwd", EBindResult::kNotStable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Bind(c.nPort, c.strTarget).eResult, c.eResult) << c.nPort << " " << c.strTarget;
    EXPECT_EQ(ReadBytes(Ports() + "/COM2"), "a file of the user's");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Ports() + "/COM3")));
}

TEST_F(PortIdentity, BindingDoesNotWriteThroughALinkedPortsFolder) {
    m_devices.Plug(kFakeFtdi);
    fs::create_directory(m_work.File("elsewhere"));
    fs::create_symlink(m_work.File("elsewhere"), Ports());
    const CBindOutcome outcome = Bind(1, m_devices.Root() + "/dev/serial/by-id/" + kFakeFtdi.strById);
    EXPECT_EQ(outcome.eResult, EBindResult::kUnsafeFolder);
    EXPECT_TRUE(fs::is_empty(m_work.File("elsewhere")));
}

// Listing never throws: a folder that is missing or no folder at all ends the listing with the reason.
TEST(FolderListing, ListsNamesOrSaysWhyNot) {
    CTempFolder folder;
    std::ofstream(folder.File("a.cfg")) << "x";
    std::filesystem::create_directory(folder.File("sub"));
    const CFolderListing listed = ListFolder(folder.Path());
    EXPECT_FALSE(listed.ec);
    EXPECT_EQ(std::set<std::string>(listed.names.begin(), listed.names.end()), (std::set<std::string>{"a.cfg", "sub"}));

    const struct {
        std::string strFolder;
        std::errc reason;
    } kFailures[] = {{folder.File("gone"), std::errc::no_such_file_or_directory},
                     {folder.File("a.cfg"), std::errc::not_a_directory}};
    for (const auto& failure : kFailures) {
        const CFolderListing listing = ListFolder(failure.strFolder);
        EXPECT_EQ(listing.ec, failure.reason) << failure.strFolder;
        EXPECT_TRUE(listing.names.empty()) << failure.strFolder;
    }
}
