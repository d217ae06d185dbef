/*
    The vocabulary that the toolkit, the backend and the application share:
    theme and colour-id names, the backend's XML keys, request paths and
    header lines, the data folders and files, the settings identifiers, the
    credential-store names, the main-menu captions, and the program's name
    and version.

    Texts that a deployment may change (the service addresses and the keys)
    and the data folders, which follow the user's home and the shared folder
    of the moment, are functions: they are read afresh from the platform
    layer at every call. Everything else is a plain constant, private to
    each source file that includes this header.
*/
#pragma once

#include <juce_core/juce_core.h>

#include "PlatformFolders.h"
#include "PlatformSettings.h"

namespace ThemeIds
{
    // These are the names of the two themes. The colour ids that follow are the keys under which a
    // theme's colours are looked up, as CV_Component::paint does with windowBackgroundColour.
    static const juce::String bright                           ("Bright");
    static const juce::String dark                             ("Dark");
    // Each id is matched letter for letter, so renaming one here changes which colour every user
    // of that id gets.
    static const juce::String windowBackgroundColour           ("windowBackgroundColour");
    static const juce::String windowOutlineColour              ("windowOutlineColour");
    static const juce::String textButtonBackgroundColour       ("textButtonBackgroundColour");
    static const juce::String textButtonTextColour             ("textButtonTextColour");
    static const juce::String toggleButtonOnBackgroundColour   ("toggleButtonOnBackgroundColour");
    static const juce::String toggleButtonOffBackgroundColour  ("toggleButtonOffBackgroundColour");
    static const juce::String toggleButtonOnTextColour         ("toggleButtonOnTextColour");
    static const juce::String toggleButtonOffTextColour        ("toggleButtonOffTextColour");
    static const juce::String toggleButtonOutlineColour        ("toggleButtonOutlineColour");
    static const juce::String hyperLinkButtonTextColour        ("hyperLinkButtonTextColour");
    static const juce::String textEditorBackgroundColour       ("textEditorBackgroundColour");
    static const juce::String textEditorOutlineColour          ("textEditorOutlineColour");
    static const juce::String textEditorTextColour             ("textEditorTextColour");
    static const juce::String textEditorEmptyTextColour        ("textEditorEmptyTextColour");
    static const juce::String labelMainColour                  ("labelMainColour");
    static const juce::String labelSecondaryColour             ("labelSecondaryColour");
    static const juce::String labelErrorColour                 ("labelErrorColour");
    static const juce::String calloutBoxBackgroundColour       ("calloutBoxBackgroundColour");
    static const juce::String calloutBoxOutlineColour          ("calloutBoxOutlineColour");
    static const juce::String scrollbarsThumbColour            ("scrollbarsThumbColour");
    static const juce::String scrollbarsBackgroundColour       ("scrollbarsBackgroundColour");
}

namespace AccountPlaceholder
{
    /** The avatar service's default picture, 200 pixels, for no e-mail in particular. */
    inline juce::URL imageUrl()     { return juce::URL (platform::PlatformSettings::getAvatarUrl() + "avatar/?s=200&d=mp"); }

    // This is a plain name string, separate from the image address above.
    static const juce::String imageName ("CV_AccountPlaceholder");
}

namespace FamilyKeys
{
    // These are element and attribute names for product families in the backend's XML. Since each
    // namespace holds its own copy, the same text, such as "item", can change in one namespace
    // without touching the others.
    static const juce::String item      ("item");
    static const juce::String idFamily  ("id_family");
    static const juce::String name      ("name");
    static const juce::String active    ("active");
    static const juce::String ordering  ("ordering");
}

namespace InstallerArgs
{
    /** The one argument given to installers and uninstallers. On Linux it is
        passed as the two words "--mode" and "unattended".
    */
    static const juce::String unattended ("--mode unattended");

    // Splitting on spaces with no quote characters turns the argument into the two strings
    // "--mode" and "unattended".
    inline juce::StringArray unattendedArguments()  { return juce::StringArray::fromTokens (unattended, " ", {}); }
}

namespace ProductCodes
{
    // The first three are the products that the catalogue leaves out.
    static const juce::String codes[] =
    {
        "CVBD", "CVTR", "CVDM",
        "QLPN", "QLSY", "QLST", "QLBR", "QLCH", "QLGT", "QLBS", "QLDR", "QLPD",
        "QLKY", "QLOR", "QLVX", "QLFL", "QLHN", "QLMR", "QLCL", "QLHP", "QLAC", "QLBL"
    };

    // This count is a literal, not derived from codes, so adding or removing a code means changing
    // it too. The list holds 3 + 19 = 22 entries.
    static constexpr int numCodes = 22;
    // This counts the leading codes that the catalogue leaves out. The remaining 19 run from index
    // 3 to numCodes - 1.
    static constexpr int numDroppedCodes = 3;
}

namespace ProductKeys
{
    // These are element and attribute names in product XML. item here and contextMenuItem below
    // share the text "item", once for a product and once for an entry of its context menu.
    static const juce::String item                 ("item");
    static const juce::String id                   ("id");
    static const juce::String productCode          ("ProductCode");
    static const juce::String productName          ("ProductName");
    static const juce::String version              ("version");
    static const juce::String buildNumber          ("build_number");
    static const juce::String family               ("family");
    static const juce::String iconUrl              ("icon_url");
    static const juce::String description          ("description");
    static const juce::String shortDescription     ("short_description");
    static const juce::String productPageUrl       ("product_page_url");
    static const juce::String buyUrl               ("buy_url");
    static const juce::String discontinued         ("discontinued");
    static const juce::String ordering             ("ordering");
    static const juce::String upgradeTo            ("upgrade_to");
    static const juce::String contextMenuItems     ("context_menu_items");
    static const juce::String contextMenuItem      ("item");
    static const juce::String contextMenuItemName  ("name");
    static const juce::String contextMenuItemUrl   ("url");
    static const juce::String contextMenuItemType  ("type");
    // These are the values that contextMenuItemType can hold.
    static const juce::String typeTutorial         ("tutorial");
    static const juce::String typeReleaseNotes     ("release_notes");
    static const juce::String typeManual           ("manual");
    static const juce::String typeSupport          ("support");
}

namespace AppPaths
{
    // The company and product names become folder names under both the user and the shared data
    // folders. The remaining names are file and folder names within them.
    static const juce::String companyName        ("Corvane");
    static const juce::String productName        ("Quillet");
    static const juce::String keystoreName       ("keystore");
    static const juce::String keystoreExtension  ("pltk");
    static const juce::String imagesCacheName    ("imagesCache");
    static const juce::String languagesName      ("Languages");
    static const juce::String tempName           ("temp");
    static const juce::String userDataName       ("UserData");
    static const juce::String versionName        ("Version");

    // Each call asks the platform layer again, so a changed user or shared folder is picked up.
    // For example, userSettingsFile() is <user data>/<company>/<product>/Settings.xml.
    inline juce::File userCompanyFolder()    { return platform::PlatformFolders::getUserDataFolder().getChildFile (companyName); }
    inline juce::File userAppFolder()        { return userCompanyFolder().getChildFile (productName); }
    inline juce::File userSettingsFile()     { return userAppFolder().getChildFile ("Settings").withFileExtension ("xml"); }
    inline juce::File commonCompanyFolder()  { return platform::PlatformFolders::getSharedFolder().getChildFile (companyName); }
    inline juce::File commonAppFolder()      { return commonCompanyFolder().getChildFile (productName); }
    inline juce::File configFile()           { return commonAppFolder().getChildFile ("CV_Config").withFileExtension ("xml"); }
    inline juce::File commonSettingsFile()   { return commonAppFolder().getChildFile ("CV_CommonSettings").withFileExtension ("xml"); }
    // keystoreName with keystoreExtension gives the file keystore.pltk in the user app folder.
    inline juce::File keystoreFile()         { return userAppFolder().getChildFile (keystoreName).withFileExtension (keystoreExtension); }
    inline juce::File imagesCacheFolder()    { return userAppFolder().getChildFile (imagesCacheName); }
    inline juce::File languagesFolder()      { return commonAppFolder().getChildFile (languagesName); }
    inline juce::File tempFolder()           { return userAppFolder().getChildFile (tempName); }
    // This folder sits in the user company folder, one level above the app folder, unlike the
    // other user entries.
    inline juce::File userDataFolder()       { return userCompanyFolder().getChildFile (userDataName); }
    // The languages, version, config and common settings entries live under the shared folder, not
    // the user's.
    inline juce::File versionFolder()        { return commonAppFolder().getChildFile (versionName); }
}

namespace SettingsIds
{
    // juce::Identifier values are pooled, so comparing two of them compares pointers rather than
    // text.
    static const juce::Identifier root                               ("CorvaneQuillet");
    static const juce::Identifier resourcesPath                      ("Resources_path");
    static const juce::Identifier userPresetsPath                    ("UserPresets_path");
    // The *_path ids are spelled with a capitalised prefix and an underscore, unlike the
    // camel-case flags below, and are matched exactly as written.
    static const juce::Identifier applicationPath                    ("Application_path");
    static const juce::Identifier vstPath                            ("VST_path");
    static const juce::Identifier vst3Path                           ("VST3_path");
    static const juce::Identifier auPath                             ("AU_path");
    static const juce::Identifier aaxPath                            ("AAX_path");
    static const juce::Identifier value                              ("value");
    static const juce::Identifier install                            ("install");
    static const juce::Identifier settings                           ("Settings");
    static const juce::Identifier darkMode                           ("darkMode");
    static const juce::Identifier outlineFocus                       ("outlineFocus");
    static const juce::Identifier showWelcomePage                    ("showWelcomePage");
    static const juce::Identifier excludeFreeProductsFromInstallAll  ("excludeFreeProductsFromInstallAll");
    static const juce::Identifier openGLRender                       ("openGLRender");
}

namespace ServerMessages
{
    // These are complete sentences, full stop included, for the four outcomes their names give.
    static const juce::String invalidApiKey       ("Invalid API-Key.");
    static const juce::String invalidCredentials  ("Invalid username or password. Please try again.");
    static const juce::String serverError         ("Login failed due to server error. Please contact Corvane Support.");
    static const juce::String offline             ("You're offline. Please connect to the Internet.");
}

namespace ServerKeys
{
    // These are element names in the backend's replies and requests. root names the outermost
    // element.
    static const juce::String root          ("peltanotification");
    static const juce::String status        ("status");
    static const juce::String error         ("error");
    static const juce::String response      ("response");
    static const juce::String type          ("type");
    static const juce::String message       ("message");
    static const juce::String method        ("method");
    static const juce::String usercheck     ("usercheck");
    static const juce::String username      ("username");
    static const juce::String password      ("password");
    static const juce::String customername  ("customername");
    static const juce::String email         ("email");
    static const juce::String firstname     ("firstname");
    static const juce::String lastname      ("lastname");
    static const juce::String token         ("token");
    static const juce::String profileImage  ("profileImage");
    static const juce::String item          ("item");
    static const juce::String products      ("products");
    static const juce::String os            ("os");
    static const juce::String arch          ("arch");
    static const juce::String product       ("product");
    static const juce::String file          ("file");
    static const juce::String filename      ("filename");
    static const juce::String filesize      ("filesize");
    static const juce::String executable    ("executable");
    static const juce::String version       ("version");
    static const juce::String released      ("released");
    static const juce::String build         ("build");
}

namespace KeystoreIds
{
    // The root and product ids are Identifiers, while the three credential names are plain
    // Strings, so the two groups cannot be swapped without conversion.
    static const juce::Identifier root            ("peltakeystore");
    static const juce::String     customername    ("customername");
    static const juce::String     username        ("username");
    static const juce::String     password        ("password");
    static const juce::Identifier productName     ("productName");
    static const juce::Identifier productCode     ("productCode");
    static const juce::Identifier productVersion  ("productVersion");
}

namespace MainMenuCaptions
{
    // These are the captions of the main menu and its sections.
    static const juce::String mainMenu               ("Main Menu");
    static const juce::String general                ("General");
    static const juce::String pluginsFormatsAndPath  ("Plugins, Formats & Path");
    static const juce::String accessibility          ("Accessibility");
    static const juce::String automaticUpdate        ("Automatic Update");
    static const juce::String notifications          ("Notifications");
    static const juce::String about                  ("About");
}

namespace WebLinks
{
    /** The backend's base address, ending in "/api/"; request paths are appended to it. */
    inline juce::String backendUrl()         { return platform::PlatformSettings::getBackendUrl(); }

    /** The customer portal, with no trailing slash. */
    inline juce::String customerPortalUrl()  { return platform::PlatformSettings::getPortalUrl(); }

    // The portal address has no trailing slash, so each path supplies its own leading "/" when
    // appended.
    constexpr const char* registerPath = "/register";
    constexpr const char* recoverPath  = "/recover";
}

namespace ApiHeaders
{
    /** The complete header line that carries the API key. */
    inline juce::String apiKey()  { return "Api-Key: " + platform::PlatformSettings::getApiKey(); }

    // The prefix ends in a space, so appending the token gives the complete header line.
    constexpr const char* authorization         = "Authorization: ";
    constexpr const char* multipartContentType  = "Content-Type: multipart/form-data";
}

namespace ApiPaths
{
    // This path has no leading slash, since the backend address already ends in "/api/". Appended
    // to it, it gives <backend>/api/activation/company/1.
    constexpr const char* connectionCheck = "activation/company/1";
}

namespace KeystoreKeys
{
    /** Decrypts the credential store: exponent and modulus in hexadecimal. */
    inline juce::String readKey()   { return platform::PlatformSettings::getKeystoreReadKey(); }

    /** Encrypts the credential store. */
    inline juce::String writeKey()  { return platform::PlatformSettings::getKeystoreWriteKey(); }
}

namespace AppInfo
{
    // As constexpr character pointers, these need no construction at start-up, unlike the static
    // juce::String constants above, so they can be read during any static initialisation.
    constexpr const char* name    = "Corvane Quillet";
    constexpr const char* version = "1.0.11";
}
