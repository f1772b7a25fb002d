// The F1 screen: three columns (maker, size, device) over the device list of KVR7.DEV.
#include <array>

#include "features/device_list.h"
#include "features/screen_helpers.h"
#include "link/command_set.h"
#include "platform/base/text.h"
#include "screen/help_viewer.h"
#include "screen/main_menu.h"
#include "screen/message_boxes.h"

namespace kvr7 {

namespace {

// Stands for "no row chosen" in Selection::device; deviceRow() turns it into row 0 for drawing and
// stepping.
constexpr int kNoDevice = -1;
enum Column { kMakerColumn = 0, kSizeColumn = 1, kDeviceColumn = 2 };

// Holds the cursor row of each of the three columns and repaints them. A maker or size step
// reloads the device list and sets device back to kNoDevice. The three windows made by open() must
// be given back through close(), which commit() calls itself.
struct Selection {
  Frame& frame;
  FeatureState& state;
  std::array<std::uint16_t, 3> windows{};  // maker, size and device windows
  int column = kMakerColumn;
  std::size_t maker = 0;
  std::size_t size = 0;
  int device = kNoDevice;

  Screen& screen() { return frame.screen; }

  void drawMaker(std::uint8_t attribute) {
    putText(screen(), windows[0], static_cast<std::uint16_t>(maker), 0, makerRow(maker).display,
            attribute);
  }
  void drawSize(std::uint8_t attribute) {
    putText(screen(), windows[1], static_cast<std::uint16_t>(size), 0, sizeRow(size).display,
            attribute);
  }
  std::size_t deviceRow() const {
    return device == kNoDevice ? 0 : static_cast<std::size_t>(device);
  }
  void drawDevice(std::uint8_t attribute) {
    const std::size_t row = deviceRow();
    // An empty list has a count of 0, so even row 0 stops here and nothing is painted.
    if (row >= deviceCount(state.deviceList)) return;
    putText(screen(), windows[2], static_cast<std::uint16_t>(row), 0,
            state.deviceList.slots[row].name, attribute);
  }

  // clearWindow() is told no window number, so the device window is made current for the repaint
  // and the earlier one is put back afterwards. Empty slots paint nothing and leave their row
  // cleared.
  void drawDeviceColumn() {
    const std::uint16_t remembered = screen().currentWindow;
    screen().currentWindow = windows[2];
    clearWindow(screen());
    for (std::size_t row = 0; row < kDeviceRows; ++row) {
      const std::string& name = state.deviceList.slots[row].name;
      if (!name.empty()) {
        putText(screen(), windows[2], static_cast<std::uint16_t>(row), 0, name, attrNormal);
      }
    }
    screen().currentWindow = remembered;
  }

  // The remembered row belonged to the previous list, so it is dropped once the new one is loaded
  // and drawn.
  void reloadDevices() {
    loadDeviceList(frame, state, maker);
    drawDeviceColumn();
    device = kNoDevice;
  }

  void open() {
    static constexpr const char* kTitles[3] = {" ﾒ-ｶ- ", " ｻｲｽﾞ ", " ﾃﾞﾊﾞｲｽ "};
    static constexpr std::uint16_t kLeft[3] = {3, 17, 27}, kWidth[3] = {14, 10, 20};
    for (std::size_t w = 0; w < 3; ++w) {
      windows[w] =
          openListWindow(screen(), sjis(kTitles[w]), kLeft[w], 3, 15, kWidth[w], kColourWord);
      windows[w] = screen().windowCount;
    }
    const std::uint16_t remembered = screen().currentWindow;
    // The array is value-initialised and one longer than the rows, so a null pointer follows the
    // last name handed to putLines().
    std::array<const char*, kMakerRows + 1> makers{};
    for (std::size_t i = 0; i < kMakerRows; ++i) makers[i] = makerRow(i).display.c_str();
    screen().currentWindow = windows[0];
    putLines(screen(), makers.data(), 0);
    std::array<const char*, kSizeRows + 1> sizes{};
    for (std::size_t i = 0; i < kSizeRows; ++i) sizes[i] = sizeRow(i).display.c_str();
    screen().currentWindow = windows[1];
    putLines(screen(), sizes.data(), 0);
    screen().currentWindow = remembered;
  }

  void close() {
    for (int i = 0; i < 3; ++i) closeTopWindow(screen());
  }

  void moveMaker(int step) {
    drawMaker(attrNormal);
    // The row is unsigned, so a step up from 0 is sent to the last row explicitly instead of being
    // decremented.
    maker = step < 0 ? (maker == 0 ? kMakerRows - 1 : maker - 1) : (maker + 1) % kMakerRows;
    drawMaker(attrCursor);
    reloadDevices();
  }

  void moveSize(int step) {
    drawSize(attrNormal);
    size = step < 0 ? (size == 0 ? kSizeRows - 1 : size - 1) : (size + 1) % kSizeRows;
    drawSize(attrCursor);
    // The filter must be set before the reload, because the list is loaded for the filter held in
    // state.
    setSizeFilter(state, frame.device, size);
    reloadDevices();
  }

  // Steps through the loaded names only, not all 13 rows: with 5 devices, up from row 0 gives 4
  // and down from row 4 gives 0. The early return for an empty list also keeps the modulo from
  // dividing by zero.
  void moveDevice(int step) {
    const std::size_t n = deviceCount(state.deviceList);
    if (n == 0) return;
    drawDevice(attrNormal);
    const std::size_t row = deviceRow();
    device = static_cast<int>(step < 0 ? (row == 0 ? n - 1 : row - 1) : (row + 1) % n);
    drawDevice(attrCursor);
  }

  // Repaints the highlights for the column now active: all three go back to normal first, then the
  // active row gets the cursor and the settled columns the chosen colour. The device column cannot
  // be entered while its list is empty; the cursor then lands in the maker column.
  void enterColumn() {
    drawMaker(attrNormal);
    drawSize(attrNormal);
    drawDevice(attrNormal);
    if (column == kMakerColumn) {
      drawMaker(attrCursor);
      drawSize(attrChosen);
    } else if (column == kSizeColumn) {
      drawMaker(attrChosen);
      drawSize(attrCursor);
    } else {
      loadDeviceList(frame, state, maker);
      if (deviceCount(state.deviceList) == 0) {
        drawMaker(attrCursor);
        drawSize(attrChosen);
        column = kMakerColumn;
      } else {
        // Keep a remembered row inside the list that was loaded again.
        if (deviceRow() >= deviceCount(state.deviceList)) device = kNoDevice;
        drawMaker(attrChosen);
        drawSize(attrChosen);
        drawDevice(attrCursor);
      }
    }
  }

  void move(int step) {
    if (column == kMakerColumn) moveMaker(step);
    if (column == kSizeColumn) moveSize(step);
    if (column == kDeviceColumn) moveDevice(step);
  }

  void changeColumn(int step) {
    // Adding 3 keeps the sum from going negative: left from column 0 gives (0 + 3 - 1) % 3 = 2.
    column = (column + 3 + step) % 3;
    enterColumn();
  }

  // Copies the rows into the device record, fills it from the list slot, then tells the programmer
  // about the device. The windows are closed before the link is used, so a failure is shown over
  // the menu and not over the columns.
  void commit() {
    SelectedDevice& d = frame.device;
    // Entering the device column puts the cursor on row 0 without setting device, so ENTER
    // straight away means row 0.
    if (device == kNoDevice) device = 0;
    d.makerIndex = static_cast<std::int8_t>(maker);
    d.sizeK = state.sizeFilter.capacityK;
    d.deviceIndex = static_cast<std::uint8_t>(device);
    loadDeviceList(frame, state, maker);
    takeDevice(state.deviceList, d.deviceIndex, d);
    close();
    takeMakerName(maker, d);
    screen().currentWindow = kMenuWindow;
    ResultCode r = resynchronise(frame.link, d, frame.buffer, false);
    // The device type is sent only over a link that has just been resynchronised; otherwise r
    // keeps the first error.
    if (r == result::kOk) {
      std::uint32_t lastAddress = 0;
      r = selectDeviceType(frame.link, d.deviceCode, d.makerName, d.deviceName, &lastAddress);
    }
    if (r != result::kOk) {
      errorBeep(frame);
      showResult(frame, r);
      screen().currentWindow = kMenuWindow;
      return;
    }
    setDefaultRange(state, d);
    showStatus(frame, 1);
    screen().currentWindow = kMenuWindow;
    // Set last, after both link steps have succeeded and the default range is in place.
    d.selected = 1;
  }
};

}  // namespace

void deviceSelectionScreen(Frame& frame, FeatureState& state) {
  const std::uint16_t previous = frame.screen.currentWindow;
  Selection s{frame, state};
  const SelectedDevice& d = frame.device;
  s.maker = d.makerIndex >= 0 && static_cast<std::size_t>(d.makerIndex) < kMakerRows
                ? static_cast<std::size_t>(d.makerIndex)
                : 0;
  s.size = sizeRowOf(d.sizeK, d.wordDevice);
  s.device = d.deviceIndex < kDeviceRows ? d.deviceIndex : 0;
  s.open();
  setSizeFilter(state, frame.device, s.size);
  state.deviceFilePath.clear();  // looked for once as the screen opens
  loadDeviceList(frame, state, s.maker);
  s.drawDeviceColumn();
  s.drawMaker(attrCursor);
  for (;;) {
    const int key = readScreenKey(frame);
    switch (key) {
      case scan::kUp:
        s.move(-1);
        break;
      case scan::kDown:
      case keys::kCtrlX:
        s.move(1);
        break;
      case scan::kRight:
      case keys::kCtrlD:
        s.changeColumn(1);
        break;
      case scan::kLeft:
      case keys::kCtrlS:
        s.changeColumn(-1);
        break;
      case keys::kEnter:
        if (s.column == kDeviceColumn) {
          s.commit();
          return;
        }
        s.changeColumn(1);
        break;
      case keys::kEsc:
      case keys::kBackspace:
        s.close();
        frame.screen.currentWindow = previous;
        return;
      case keys::kQuestion:
        showHelp(frame, 0);
        break;
      default:
        break;
    }
  }
}

}  // namespace kvr7
