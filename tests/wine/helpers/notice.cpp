// notice.exe read THREAD-ID OUTPUT [WAIT-MS]
// notice.exe press THREAD-ID [WAIT-MS]
//
// Reads and closes the notices (message boxes) of the process whose thread
// THREAD-ID is, from another process in the same Wine session, as a user
// would see and close them. (A box of any of its threads counts, so that a
// box shown beside a thread that carries on is seen too.)
//
// read: waits up to WAIT-MS (default 60000) for a message box of that process
// to be open and writes what it shows to OUTPUT as "key=value" entries, each
// ended by a NUL byte (the text itself holds line feeds): caption, text,
// style and exstyle (hexadecimal), icon (which system icon it shows, see
// IconShown), buttons (the ids of the buttons it has, e.g. "1"
// for OK alone) and open (how many boxes of that process are open). The box
// is left open. Ends with 0, or 1 when none opened in time.
//
// press: waits up to WAIT-MS for a message box of that process and presses
// its OK button (WM_COMMAND IDOK), then waits until it has closed. Ends with
// 0 once closed, 1 when none opened in time, 3 when it would not close.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD DefaultWaitMs = 60000;
constexpr DWORD PollMs = 50;
constexpr DWORD PaintWaitMs = 5000;
// The dialog item ids that Windows (and Wine) give a message box's text and
// icon.
constexpr int TextItem = 0xFFFF;
constexpr int IconItem = 0x0440;

struct Search {
    DWORD processId;
    std::vector<HWND> boxes;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<Search*>(context);
    std::array<char, 16> className{};
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == search.processId &&
        GetClassNameA(window, className.data(), static_cast<int>(className.size())) != 0 &&
        std::strcmp(className.data(), "#32770") == 0 && IsWindowVisible(window) != 0) {
        search.boxes.push_back(window);
    }
    return TRUE;
}

std::vector<HWND> OpenBoxes(DWORD processId)
{
    Search search{processId, {}};
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
    return search.boxes;
}

// The first open box of the process, waiting up to `waitMs` for one; null
// if none opened.
HWND WaitForBox(DWORD processId, DWORD waitMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const std::vector<HWND> boxes = OpenBoxes(processId);
        if (!boxes.empty()) {
            return boxes.front();
        }
        if (GetTickCount() - start > waitMs) {
            return nullptr;
        }
        Sleep(PollMs);
    }
}

std::string Hex(LONG_PTR value)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "0x%lX",
                  static_cast<unsigned long>(static_cast<DWORD>(value)));
    return text.data();
}

// The pixels of `area` of the screen, as 0xRRGGBB values row by row.
std::vector<COLORREF> Pixels(HDC source, int x, int y, int width, int height)
{
    std::vector<COLORREF> pixels;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            pixels.push_back(GetPixel(source, x + column, y + row));
        }
    }
    return pixels;
}

// How many pixels of `seen` differ from the system icon `id` drawn at the
// same size on the background that `seen` shows in its top left corner.
std::size_t Differences(const std::vector<COLORREF>& seen, int width, int height, LPCSTR id)
{
    const HDC screen = GetDC(nullptr);
    const HDC canvas = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ previous = SelectObject(canvas, bitmap);
    const HBRUSH background = CreateSolidBrush(seen.front());
    const RECT whole{0, 0, width, height};
    FillRect(canvas, &whole, background);
    DrawIconEx(canvas, 0, 0, LoadIconA(nullptr, id), width, height, 0, nullptr, DI_NORMAL);
    const std::vector<COLORREF> drawn = Pixels(canvas, 0, 0, width, height);
    SelectObject(canvas, previous);
    DeleteObject(background);
    DeleteObject(bitmap);
    DeleteDC(canvas);
    ReleaseDC(nullptr, screen);
    std::size_t differences = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        differences += seen[i] != drawn[i] ? 1u : 0u;
    }
    return differences;
}

// Which of the system's message box icons the screen shows in `area`
// ("information", "warning", "error", "question"), or "other".
std::string IconOnScreen(const RECT& area)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const HDC screen = GetDC(nullptr);
    const std::vector<COLORREF> seen = Pixels(screen, area.left, area.top, width, height);
    ReleaseDC(nullptr, screen);
    const struct {
        LPCSTR id;
        const char* name;
    } icons[] = {{IDI_ASTERISK, "information"},
                 {IDI_EXCLAMATION, "warning"},
                 {IDI_HAND, "error"},
                 {IDI_QUESTION, "question"}};
    for (const auto& candidate : icons) {
        if (Differences(seen, width, height, candidate.id) == 0) {
            return candidate.name;
        }
    }
    return "other";
}

// Which system icon the box shows: the icon item holds none ("none"), or
// its pixels on the screen are those of exactly one of the system's message
// box icons, or of none of them ("other"). The icon's handle belongs to the
// tool's process, so it is told by what the user sees. A box is visible a
// moment before it is painted, so the screen is looked at again for a while
// before an icon is called "other".
std::string IconShown(HWND box)
{
    const HWND icon = GetDlgItem(box, IconItem);
    RECT area{};
    if (icon == nullptr || SendMessageA(icon, STM_GETICON, 0, 0) == 0 ||
        GetWindowRect(icon, &area) == 0 || area.right <= area.left || area.bottom <= area.top) {
        return "none";
    }
    const DWORD start = GetTickCount();
    for (;;) {
        const std::string shown = IconOnScreen(area);
        if (shown != "other" || GetTickCount() - start > PaintWaitMs) {
            return shown;
        }
        Sleep(PollMs);
    }
}

std::string Buttons(HWND box)
{
    std::string ids;
    for (int id = IDOK; id <= IDCONTINUE; ++id) {
        const HWND button = GetDlgItem(box, id);
        if (button != nullptr && IsWindowVisible(button) != 0) {
            if (!ids.empty()) {
                ids += ',';
            }
            ids += std::to_string(id);
        }
    }
    return ids;
}

bool WriteBox(HWND box, std::size_t open, const char* output)
{
    std::array<char, 1024> caption{};
    std::array<char, 8192> text{};
    GetWindowTextA(box, caption.data(), static_cast<int>(caption.size()));
    GetDlgItemTextA(box, TextItem, text.data(), static_cast<int>(text.size()));
    const std::string entries[] = {
        std::string("caption=") + caption.data(),
        std::string("text=") + text.data(),
        "style=" + Hex(GetWindowLongPtrA(box, GWL_STYLE)),
        "exstyle=" + Hex(GetWindowLongPtrA(box, GWL_EXSTYLE)),
        "icon=" + IconShown(box),
        "buttons=" + Buttons(box),
        "open=" + std::to_string(open),
    };
    // Written under a temporary name and renamed into place, so the reader
    // on the other side never sees half of it.
    const std::string partial = std::string(output) + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    for (const std::string& entry : entries) {
        std::fwrite(entry.c_str(), 1, entry.size() + 1, file);
    }
    return std::fclose(file) == 0 &&
           MoveFileExA(partial.c_str(), output, MOVEFILE_REPLACE_EXISTING);
}

int Read(DWORD processId, const char* output, DWORD waitMs)
{
    const HWND box = WaitForBox(processId, waitMs);
    if (box == nullptr) {
        return 1;
    }
    return WriteBox(box, OpenBoxes(processId).size(), output) ? 0 : 2;
}

int Press(DWORD processId, DWORD waitMs)
{
    const HWND box = WaitForBox(processId, waitMs);
    if (box == nullptr) {
        return 1;
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    const DWORD start = GetTickCount();
    while (IsWindow(box) != 0) {
        if (GetTickCount() - start > DefaultWaitMs) {
            return 3;
        }
        Sleep(PollMs);
    }
    return 0;
}

DWORD Number(const char* text)
{
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

// The process of the thread with that id; 0 once the thread is gone.
DWORD ProcessOfThread(const char* threadId)
{
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, Number(threadId));
    if (thread == nullptr) {
        return 0;
    }
    const DWORD processId = GetProcessIdOfThread(thread);
    CloseHandle(thread);
    return processId;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool read = argc >= 4 && argc <= 5 && std::strcmp(argv[1], "read") == 0;
    const bool press = argc >= 3 && argc <= 4 && std::strcmp(argv[1], "press") == 0;
    if (!read && !press) {
        return 2;
    }
    const DWORD processId = ProcessOfThread(argv[2]);
    if (processId == 0) {
        return 1;  // the tool has ended: no box of it is open
    }
    if (read) {
        return Read(processId, argv[3], argc == 5 ? Number(argv[4]) : DefaultWaitMs);
    }
    return Press(processId, argc == 4 ? Number(argv[3]) : DefaultWaitMs);
}
