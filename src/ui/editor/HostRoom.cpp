/*
 * Finds the native window that holds a component's own window on X11 and gives its size in points.
 * The Xlib functions are looked up once at run time; each question then opens a display, asks for
 * the window's parent, reads the parent's size and closes the display. A step that fails, or a
 * platform other than Linux or BSD, gives an empty rectangle.
 */
#include "ui/editor/HostRoom.h"

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>
#include <dlfcn.h>
#endif

namespace sw::hostroom
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    // libX11 as the framework uses it: loaded at run time, never linked. The few calls asked here go
    // through a connection of their own, opened per question (a few times a second at most).
    struct Xlib
    {
        void* library = nullptr;
        Display* (*openDisplay)(const char*) = nullptr;
        int (*closeDisplay)(Display*) = nullptr;
        Status (*queryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
        Status (*windowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
        int (*release)(void*) = nullptr;

        Xlib()
        {
            // Without the library every function pointer stays null and usable() is false. The
            // handle stays open, since closing it could unmap the code the pointers lead to.
            library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
            if (library == nullptr)
                return;
            openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(library, "XOpenDisplay"));
            closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(library, "XCloseDisplay"));
            queryTree = reinterpret_cast<decltype(queryTree)>(dlsym(library, "XQueryTree"));
            windowAttributes = reinterpret_cast<decltype(windowAttributes)>(dlsym(library, "XGetWindowAttributes"));
            release = reinterpret_cast<decltype(release)>(dlsym(library, "XFree"));
        }

        bool usable() const
        {
            return openDisplay != nullptr && closeDisplay != nullptr && queryTree != nullptr &&
                   windowAttributes != nullptr && release != nullptr;
        }
    };

    const Xlib& xlib()
    {
        static const Xlib loaded;
        return loaded;
    }
} // namespace

juce::Rectangle<int> parentWindowSize(const juce::Component& component)
{
    const auto* top = component.getTopLevelComponent();
    auto* peer = top != nullptr ? top->getPeer() : nullptr;
    const auto& x = xlib();
    if (peer == nullptr || !x.usable())
        return {};
    const auto window = (Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    if (window == 0)
        return {};

    Display* display = x.openDisplay(nullptr);
    if (display == nullptr)
        return {};
    juce::Rectangle<int> size;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (x.queryTree(display, window, &root, &parent, &children, &count) != 0)
    {
        // Xlib allocates the list of children even though only the parent is wanted, so it has to
        // be handed back through XFree.
        if (children != nullptr)
            x.release(children);
        XWindowAttributes attributes{};
        if (parent != 0 && parent != root && x.windowAttributes(display, parent, &attributes) != 0)
        {
            // X reports pixels: at a scale of 2, a parent 1600 wide gives 800 points. The lower
            // limit keeps a zero scale from becoming a division by zero.
            const double scale = juce::jmax(0.01, peer->getPlatformScaleFactor());
            size = {juce::roundToInt(attributes.width / scale), juce::roundToInt(attributes.height / scale)};
        }
    }
    x.closeDisplay(display);
    return size;
}
#else
juce::Rectangle<int> parentWindowSize(const juce::Component&)
{
    return {};
}
#endif
} // namespace sw::hostroom
