/*
    One installer that an earlier run of the program started, as the tag of
    its work folder tells of it (see WorkFolder's tags), and the judge of
    what has become of it: whether its own process still runs and, once it
    has ended, what its end stands for. That verdict is InstallerHandOver's,
    as within the run that started it, but without the exit status, which
    only that run could know.

    A tag that names no process (one written by an earlier version of the
    program, or one whose installer's hand-over a run saw) stands for
    whatever holds the folder: there is no installer of its own to judge.
*/
#pragma once

#include <juce_core/juce_core.h>
#include <optional>

#include "FileIdentity.h"
#include "InstallerHandOver.h"
#include "ProcessIdentity.h"
#include "Product.h"

class EarlierInstaller
{
public:
    /** The installer of the product whose folder that is; its own process,
        when the tag names it, and the product's version file as it was
        before the installer started, when the tag kept it.
    */
    EarlierInstaller (const juce::File& folder, Product::Ptr product,
                      std::optional<platform::ProcessIdentity> process,
                      std::optional<platform::FileIdentity> versionBefore);

    const juce::File& getFolder() const noexcept            { return folder; }
    const Product::Ptr& getProduct() const noexcept         { return product; }

    /** False when the folder stands for whatever holds it. */
    bool namesItsProcess() const noexcept                   { return process.has_value(); }

    /** What a look at the installer found. */
    struct Judgement
    {
        /** Whether its own process runs; one that could not be told of counts as running. */
        platform::ProcessIdentity::Liveness liveness = platform::ProcessIdentity::Liveness::running;

        /** What its end stands for: none until it has ended. */
        std::optional<InstallerHandOver::Verdict> verdict;
    };

    /** Looks at the installer's own process and, once that has ended, at its
        product's version file, now. Only for one that namesItsProcess().
        Any thread.
    */
    Judgement judge() const;

    /** From now on the folder stands for whatever holds it, as once its
        installer has handed over.
    */
    void forgetProcess() noexcept;

private:
    juce::File folder;
    Product::Ptr product;
    std::optional<platform::ProcessIdentity> process;
    std::optional<platform::FileIdentity> versionBefore;     // none in an older tag
};
