/*
    A product list of 2 000 rows in 100 families, in a window on the display:
    the time to build it and lay it out once, one relayout at the same size
    and at a new width, the time of every frame painted while the view
    scrolls through the whole list, and the time to clear it. The same rows in a plain framework
    viewport, placed by a loop, run beside it in the same process as the
    reference. Then, from the middle of the list, the list's own work for a
    scroll step of 40 px (setScrollPosition, no paint), and for a step of a
    reorder drag that moves the gap by a row (one pointer move, through the
    window's peer). Run it through run-list-bench.sh, which builds it in
    Release and gives it a display of its own.

        list_bench [--rows 2000] [--families 100] [--runs 3] [--step 40]

    A frame is the scroll (setViewPosition) plus the window's whole paint
    pass, from its own paint to the end of its children's, in the
    framework's real repaint of the window's peer; its processor time is
    this thread's, counted the same way. After each frame a fixed
    computation is timed too: on a shared machine its worst case shows how
    much of a frame's worst case the machine itself adds.
*/
#include "CV_Component.h"
#include "CV_Constants.h"
#include "CV_Fonts.h"
#include "CV_GraphicThemes.h"
#include "CV_ImageComponent.h"
#include "CV_ListPanelDragAndDropListContainer.h"
#include "CV_ListPanelHeaderSection.h"
#include "CV_ListPanelLayoutDescriptor.h"
#include "CV_LookAndFeel.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

namespace
{
    constexpr int rowHeight = 80;
    constexpr float rowMargin = 4.0f;
    constexpr int windowWidth = 1000, windowHeight = 700;

    double now()    { return juce::Time::getMillisecondCounterHiRes(); }

    /** This thread's own processor time: what the code costs, without the
        moments the busy machine gives the processor to someone else.
    */
    double cpuNow()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;

        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    double worst (const std::vector<double>& values)
    {
        return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end());
    }

    double percentile99 (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;

        std::sort (values.begin(), values.end());
        return values[(size_t) ((double) (values.size() - 1) * 0.99)];
    }

    /** A computation that always takes the same work (about half a
        millisecond here): how long it takes shows what the machine itself
        does to a workload that cannot vary.
    */
    double fixedComputation()
    {
        const auto start = now();
        volatile double x = 0;

        for (int i = 0; i < 200000; ++i)
            x = x + i * 0.5;

        return now() - start;
    }

    double countOver (const std::vector<double>& values, double limit)
    {
        return (double) std::count_if (values.begin(), values.end(), [limit] (double v) { return v > limit; });
    }

    //==============================================================================
    /** A product row as the application shows one: a picture, a name and a
        version line, themed.
    */
    class ProductRow : public CV_Component
    {
    public:
        ProductRow (int index, const juce::Image& picture, CV_GraphicThemes& registry)
            : CV_Component ("Product Row", registry), image ("Product Picture")
        {
            setInterceptsMouseClicks (false, true);
            name.setText ("Product " + juce::String (index), juce::dontSendNotification);
            name.setFont (CV_Fonts::getFont (20.0f, CV_Fonts::medium));
            name.setColour (juce::Label::textColourId, registry.getColour (ThemeIds::labelMainColour));
            version.setText ("Version 1." + juce::String (index % 10) + "." + juce::String (index % 7) + "  -  Up to date",
                             juce::dontSendNotification);
            version.setFont (CV_Fonts::getFont (15.0f, CV_Fonts::regular));
            version.setColour (juce::Label::textColourId, registry.getColour (ThemeIds::labelSecondaryColour));
            image.setImage (picture);

            addAndMakeVisible (image);
            addAndMakeVisible (name);
            addAndMakeVisible (version);
        }

        void resized() override
        {
            auto area = getLocalBounds().reduced (8);
            image.setBounds (area.removeFromLeft (area.getHeight()));
            area.removeFromLeft (12);
            name.setBounds (area.removeFromTop (area.getHeight() / 2));
            version.setBounds (area);
        }

    private:
        CV_ImageComponent image;
        juce::Label name, version;
    };

    juce::Image makePicture()
    {
        juce::Image picture (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5b8fe0), 0, 0, juce::Colour (0xff1d3f80), 64, 64, false));
        g.fillRoundedRectangle (0, 0, 64, 64, 10);
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.fillEllipse (18, 18, 28, 28);
        return picture;
    }

    //==============================================================================
    /** The window on the display; it times its own paint passes. */
    class BenchWindow : public CV_Component
    {
    public:
        explicit BenchWindow (CV_GraphicThemes& registry) : CV_Component ("Bench Window", registry)
        {
            setBounds (0, 0, windowWidth, windowHeight);
            addToDesktop (0);
            setVisible (true);
        }

        ~BenchWindow() override
        {
            removeFromDesktop();
        }

        void paint (juce::Graphics& g) override
        {
            paintStart = now();
            paintCpuStart = cpuNow();
            CV_Component::paint (g);
        }

        void paintOverChildren (juce::Graphics&) override
        {
            lastPaint = now() - paintStart;
            lastPaintCpu = cpuNow() - paintCpuStart;
            painted = true;
        }

        /** Paints what is waiting to be painted and returns how long it took;
            the processor time it took is kept in lastPaintCpu.
        */
        double paintNow()
        {
            painted = false;

            // A paint still travelling to the display holds up the next one
            // until the message loop has seen it arrive.
            for (int attempt = 0; ! painted && attempt < 1000; ++attempt)
            {
                getPeer()->performAnyPendingRepaintsNow();

                if (! painted)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }

            return lastPaint;
        }

        double lastPaintCpu = 0;

    private:
        double paintStart = 0, paintCpuStart = 0, lastPaint = 0;
        bool painted = false;
    };

    //==============================================================================
    struct Figures
    {
        double build = 0, firstLayout = 0, relayout = 0, relayoutNewWidth = 0, clear = 0;
        std::vector<double> frames, frameCpu, noise, scrollSteps, scrollStepCpu, dragSteps, dragStepCpu;
        int contentHeight = 0;
    };

    constexpr int scrollStepCount = 500, scrollStepLength = 40, dragStepCount = 120;

    /** Sends the mouse's move, press or release into the window, as the display does. */
    void sendMouse (juce::Component& window, juce::Point<float> position, bool down)
    {
        const auto buttons = down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        juce::ModifierKeys::currentModifiers = buttons;
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                            juce::Time::currentTimeMillis(), {}, 0);
    }

    /** Everything the two sides differ in: how rows are added and laid out. */
    struct Side
    {
        virtual ~Side() = default;
        virtual juce::Component& component() = 0;
        virtual void add (juce::Component* row) = 0;
        virtual void layOut() = 0;

        /** A new size for the list, laid out at once. */
        virtual void resizeTo (int width, int height) = 0;
        virtual void scrollTo (int y) = 0;
        virtual int contentHeight() = 0;

        /** Deletes every row. */
        virtual void clear() = 0;

        /** Times the steps of a reorder drag from the middle of the view, each
            moving the pointer by a row; nothing without reordering.
        */
        virtual void dragSteps (juce::Component&, Figures&)     {}
    };

    /** Hosts the list's reorder drags, filled by the list. */
    struct DragHost : public CV_ListPanel::DragAndDropListContainer
    {
        void resized() override
        {
            if (auto* list = getChildComponent (0))
                list->setBounds (getLocalBounds());
        }
    };

    struct ListSide : public Side
    {
        ListSide() : list (CV_ListPanel::flexList (rowHeight, rowMargin))
        {
            host.addAndMakeVisible (list);
            list.reorderEnabled = true;
            list.setDragContainer (&host);
        }

        juce::Component& component() override      { return host; }
        void add (juce::Component* row) override    { list.addOwnedItem (row, true); }
        void layOut() override                      { list.resized(); }
        void resizeTo (int w, int h) override       { host.setSize (w, h); }
        void scrollTo (int y) override              { list.setScrollPosition (y); }
        int contentHeight() override                { return juce::roundToInt (list.getContentLength()); }
        void clear() override                       { list.clear(); }

        void dragSteps (juce::Component& window, Figures& figures) override
        {
            // The middle row picked up in the middle of the view, away from
            // the edges that scroll.
            const auto rowStep = (float) rowHeight + 2.0f * rowMargin;
            const auto middle = (float) (list.getNumItems() / 2) + 0.5f;
            list.setScrollPosition (juce::roundToInt (rowStep * middle) - windowHeight / 2);
            const juce::Point<float> start ((float) windowWidth / 2.0f, (float) windowHeight / 2.0f);
            sendMouse (window, start, false);
            sendMouse (window, start, true);
            sendMouse (window, start.translated (0.0f, 10.0f), true);
            sendMouse (window, start.translated (0.0f, 20.0f), true);

            // Down three rows and back, over and over.
            const int rows[] = { 1, 2, 3, 2, 1, 0 };
            auto position = start;

            for (int i = 0; i < dragStepCount; ++i)
            {
                position = start.translated (0.0f, 20.0f + rowStep * (float) rows[i % 6]);
                const auto t = now();
                const auto c = cpuNow();
                sendMouse (window, position, true);
                figures.dragStepCpu.push_back (cpuNow() - c);
                figures.dragSteps.push_back (now() - t);
            }

            sendMouse (window, position, false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        DragHost host;
        CV_ListPanel list;
    };

    /** The reference: a framework viewport over a holder, rows placed by a loop. */
    struct PlainSide : public Side
    {
        PlainSide()
        {
            viewport.setViewedComponent (&holder, false);
            viewport.setScrollBarsShown (false, false, true, false);
        }

        ~PlainSide() override
        {
            holder.deleteAllChildren();
        }

        juce::Component& component() override      { return viewport; }
        void add (juce::Component* row) override    { holder.addAndMakeVisible (row); }
        void scrollTo (int y) override              { viewport.setViewPosition (0, y); }
        int contentHeight() override                { return holder.getHeight(); }
        void resizeTo (int w, int h) override       { viewport.setSize (w, h); layOut(); }
        void clear() override                       { holder.deleteAllChildren(); }

        void layOut() override
        {
            const auto step = rowHeight + 2 * (int) rowMargin;
            const auto width = viewport.getWidth() - (int) rowMargin * 2;
            int y = (int) rowMargin;

            for (auto* row : holder.getChildren())
            {
                row->setBounds ((int) rowMargin, y, width, rowHeight);
                y += step;
            }

            holder.setSize (viewport.getWidth(), y - (int) rowMargin);
        }

        juce::Viewport viewport;
        juce::Component holder;
    };

    Figures measure (Side& side, CV_GraphicThemes& registry, const juce::Image& picture,
                     int rows, int families, int step)
    {
        Figures figures;
        BenchWindow window (registry);
        window.addAndMakeVisible (side.component());
        side.component().setBounds (window.getLocalBounds());
        window.paintNow();

        const auto perFamily = juce::jmax (1, rows / families);
        const auto start = now();

        for (int i = 0; i < rows; ++i)
        {
            if (i % perFamily == 0)
            {
                auto* header = new CV_ListPanel::HeaderSection ("Family " + juce::String (i / perFamily),
                                                                registry.getColour (ThemeIds::labelSecondaryColour),
                                                                registry.getColour (ThemeIds::windowBackgroundColour),
                                                                i / perFamily);
                side.add (header);
            }

            side.add (new ProductRow (i, picture, registry));
        }

        const auto added = now();
        side.layOut();
        const auto laidOut = now();
        figures.build = laidOut - start;
        figures.firstLayout = laidOut - added;
        figures.contentHeight = side.contentHeight();

        std::vector<double> same, wider;

        for (int i = 0; i < 10; ++i)
        {
            auto t = now();
            side.layOut();
            same.push_back (now() - t);

            t = now();
            side.resizeTo (windowWidth - (i % 2 == 0 ? 24 : 0), windowHeight);
            wider.push_back (now() - t);
        }

        side.resizeTo (windowWidth, windowHeight);
        figures.relayout = median (same);
        figures.relayoutNewWidth = median (wider);

        window.paintNow();

        for (int i = 0, y = figures.contentHeight / 3; i < scrollStepCount; ++i, y += scrollStepLength)
        {
            const auto t = now();
            const auto c = cpuNow();
            side.scrollTo (y);
            figures.scrollStepCpu.push_back (cpuNow() - c);
            figures.scrollSteps.push_back (now() - t);
        }

        side.dragSteps (window, figures);
        side.scrollTo (0);
        window.paintNow();

        for (int y = 0; y < figures.contentHeight - windowHeight; y += step)
        {
            const auto t = now();
            const auto c = cpuNow();
            side.scrollTo (y);
            const auto scrolled = now() - t, scrolledCpu = cpuNow() - c;
            figures.frames.push_back (scrolled + window.paintNow());
            figures.frameCpu.push_back (scrolledCpu + window.lastPaintCpu);
            figures.noise.push_back (fixedComputation());
        }

        const auto clearing = now();
        side.clear();
        figures.clear = now() - clearing;

        window.removeChildComponent (&side.component());
        return figures;
    }

    int ignoreXError (Display*, XErrorEvent*)    { return 0; }

    std::unique_ptr<CV_GraphicThemes::Theme> makeTheme()
    {
        auto theme = std::make_unique<CV_GraphicThemes::Theme> (ThemeIds::bright);
        theme->setColour (ThemeIds::windowBackgroundColour, juce::Colour (0xfff4f5f7));
        theme->setColour (ThemeIds::labelMainColour, juce::Colour (0xff1d2228));
        theme->setColour (ThemeIds::labelSecondaryColour, juce::Colour (0xff5f6670));
        return theme;
    }
}

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);
    juce::StringArray args;
    for (int i = 1; i < argc; ++i) args.add (argv[i]);

    const auto option = [&] (const char* name, int fallback)
    {
        const auto index = args.indexOf (name);
        return index >= 0 ? args[index + 1].getIntValue() : fallback;
    };

    const auto rows = option ("--rows", 2000), families = option ("--families", 100);
    const auto runs = option ("--runs", 3), step = option ("--step", 40);

    juce::ScopedJuceInitialiser_GUI gui;

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fprintf (stderr, "no display: run it through run-list-bench.sh, or set DISPLAY\n");
        return 1;
    }

    const auto folder = juce::File::createTempFile ("list-bench");
    folder.createDirectory();

    {
        CV_GraphicThemes registry (folder.getChildFile ("cache"), folder.getChildFile ("Languages"));
        registry.addTheme (makeTheme());
        CV_LookAndFeel lookAndFeel (registry);
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        registry.setTheme (ThemeIds::bright);
        const auto picture = makePicture();

        std::vector<Figures> list, plain;

        // Alternating, so that both sides meet the same moments of a busy machine.
        for (int run = 0; run < runs; ++run)
        {
            {
                ListSide side;
                list.push_back (measure (side, registry, picture, rows, families, step));
            }
            {
                PlainSide side;
                plain.push_back (measure (side, registry, picture, rows, families, step));
            }
        }

        const auto column = [] (const std::vector<Figures>& figures, auto pick)
        {
            std::vector<double> values;
            for (auto& f : figures) values.push_back (pick (f));
            return median (values);
        };

        const auto report = [&] (const char* name, auto pick)
        {
            std::printf ("| %s | %.1f ms | %.1f ms |\n", name, column (list, pick), column (plain, pick));
        };

        std::printf ("%d rows in %d families (%d rows with the headers), %d px high with a margin of %g, "
                     "content %d px; view %d x %d; frames every %d px (%zu frames a run); medians of %d runs\n\n",
                     rows, families, rows + families, rowHeight, (double) rowMargin, list.front().contentHeight,
                     windowWidth, windowHeight, step, list.front().frames.size(), runs);
        std::printf ("| | CV_ListPanel | plain viewport, rows placed by a loop |\n|---|---|---|\n");
        report ("build: add all rows and lay out once", [] (const Figures& f) { return f.build; });
        report ("  of which the first layout", [] (const Figures& f) { return f.firstLayout; });
        report ("relayout at the same size", [] (const Figures& f) { return f.relayout; });
        report ("relayout at a new width", [] (const Figures& f) { return f.relayoutNewWidth; });
        report ("scrolled frame, median", [] (const Figures& f) { return median (f.frames); });
        report ("scrolled frame, 99th percentile", [] (const Figures& f) { return percentile99 (f.frames); });
        report ("scrolled frame, worst", [] (const Figures& f) { return worst (f.frames); });
        report ("scrolled frame, worst processor time", [] (const Figures& f) { return worst (f.frameCpu); });

        // Steps: median / worst, and the median of the thread's processor time.
        const auto steps = [&] (const std::vector<Figures>& figures, auto pickTimes, auto pickCpu)
        {
            if (pickTimes (figures.front()).empty())
                return juce::String ("-");

            return juce::String::formatted ("%.3f / %.3f ms, processor %.3f ms",
                                            column (figures, [&] (const Figures& f) { return median (pickTimes (f)); }),
                                            column (figures, [&] (const Figures& f) { return worst (pickTimes (f)); }),
                                            column (figures, [&] (const Figures& f) { return median (pickCpu (f)); }));
        };

        const auto reportSteps = [&] (const char* name, auto pickTimes, auto pickCpu)
        {
            std::printf ("| %s | %s | %s |\n", name, steps (list, pickTimes, pickCpu).toRawUTF8(),
                         steps (plain, pickTimes, pickCpu).toRawUTF8());
        };

        reportSteps ("scroll step of 40 px, without the paint: median / worst",
                     [] (const Figures& f) -> const std::vector<double>& { return f.scrollSteps; },
                     [] (const Figures& f) -> const std::vector<double>& { return f.scrollStepCpu; });
        reportSteps ("reorder drag step of a row: median / worst",
                     [] (const Figures& f) -> const std::vector<double>& { return f.dragSteps; },
                     [] (const Figures& f) -> const std::vector<double>& { return f.dragStepCpu; });

        report ("clear every row", [] (const Figures& f) { return f.clear; });
        report ("fixed computation after each frame, median", [] (const Figures& f) { return median (f.noise); });
        report ("fixed computation after each frame, worst", [] (const Figures& f) { return worst (f.noise); });

        const auto over = [] (const Figures& f) { return countOver (f.frames, 16.0); };
        std::printf ("| scrolled frames over 16 ms | %.0f of %zu | %.0f of %zu |\n",
                     column (list, over), list.front().frames.size(), column (plain, over), plain.front().frames.size());

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    folder.deleteRecursively();
    return 0;
}
