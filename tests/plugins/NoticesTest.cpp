// THIRD-PARTY-NOTICES.txt beside the plug-in: a section for every library the
// plug-in and the DLLs beside it are made of, at the version that is linked,
// with the texts its licence asks a binary distribution to carry.
#include <regex>

#include "Plugin.h"

namespace {

std::string Notices() { return ReadFile(BuildFolder() + "\\out\\THIRD-PARTY-NOTICES.txt"); }

// The text of the section that a heading line opens, up to the next heading.
std::string Section(const std::string& notices, const std::string& heading) {
    const std::string rule(78, '=');
    const size_t at = notices.find(rule + "\r\n" + heading + "\r\n" + rule + "\r\n");
    if (at == std::string::npos) return "";
    const size_t body = at + 2 * rule.size() + heading.size() + 6;
    return notices.substr(body, notices.find(rule, body) - body);
}

std::string Description() {
    char buf[512] = {};
    Plugin::Get().GetPluginInfo(1, buf, sizeof buf);
    return buf;
}

}  // namespace

TEST(Notices, EachLibraryThePluginReportsHasASectionAtItsLinkedVersion) {
    const std::string notices = Notices();
    ASSERT_FALSE(notices.empty());
    // UTF-8 marked as such: the libraries' own texts hold characters beyond ASCII.
    EXPECT_EQ(notices.substr(0, 3), "\xef\xbb\xbf");
    // The plug-in names its decoders' versions as the linked libraries report them.
    const std::string description = Description();
    const std::regex named("(libjpeg-turbo|libpng|giflib|libwebp|libtiff|dav1d|libjxl) ([0-9]+\\.[0-9]+\\.[0-9]+)");
    int libraries = 0;
    for (std::sregex_iterator i(description.begin(), description.end(), named), end; i != end; ++i, ++libraries) {
        const std::string heading = (*i)[1].str() + " " + (*i)[2].str();
        EXPECT_NE(Section(notices, heading), "") << heading << " has no section";
    }
    EXPECT_EQ(libraries, 7) << description;
}

TEST(Notices, EachLibraryCarriesItsLicenceAndTheBinaryItIsIn) {
    const std::string notices = Notices();
    struct Case {
        const char* heading;
        const char* binary;
        const char* licence;  // a line of the licence's own text
    };
    for (const Case& c : {
             Case{"libjpeg-turbo 2.1.5", "ifnorva.spi", "The Modified (3-clause) BSD License"},
             Case{"libjpeg-turbo 2.1.5", "ifnorva.spi", "this software is based in part on the work of"},
             Case{"libjpeg-turbo 2.1.5", "ifnorva.spi", "freely, subject to the following restrictions:"},
             Case{"zlib 1.3.1", "ifnorva.spi", "Jean-loup Gailly"},
             Case{"libpng 1.6.48", "ifnorva.spi", "PNG Reference Library License version 2"},
             Case{"giflib 5.2.2", "ifnorva.spi", "Permission is hereby granted"},
             Case{"libwebp 1.5.0", "ifnorva.spi", "Additional IP Rights Grant (Patents)"},
             Case{"libtiff 4.7.0", "ifnorva.spi", "1988-1997 Sam Leffler"},
             Case{"Little CMS 2.16", "ifnorva.spi", "Marti Maria Saguer"},
             Case{"dav1d 1.5.1", "ifnorva.spi", "VideoLAN and dav1d authors"},
             Case{"libavif 1.2.1", "ifnorva.spi", "Copyright 2019 Joe Drago. All rights reserved."},
             Case{"libavif 1.2.1", "ifnorva.spi", "The LibYuv Project Authors"},
             Case{"libjxl 0.11.2", "ifnorva.spi", "Redistribution and use in source and binary forms"},
             Case{"Highway 1.2.0", "ifnorva.spi", "Apache License"},
             Case{"Brotli 1.1.0", "ifnorva.spi", "Permission is hereby granted"},
             Case{"libde265 1.0.15", "libde265.dll", "GNU LESSER GENERAL PUBLIC LICENSE"},
             Case{"libheif 1.23.6", "libheif.dll", "GNU LESSER GENERAL PUBLIC LICENSE"},
             Case{"mingw-w64 winpthreads 10.0.0-3", "norvadel.exe and ifnorva.spi", "Lockless Inc."},
         }) {
        SCOPED_TRACE(c.heading);
        const std::string section = Section(notices, c.heading);
        ASSERT_NE(section, "") << "no section";
        EXPECT_EQ(section.find(std::string("In ") + c.binary), 0u) << section.substr(0, 120);
        EXPECT_NE(section.find(c.licence), std::string::npos) << c.licence;
    }
    // The statement that the JPEG library's licence asks the documentation to make.
    EXPECT_NE(notices.find("This software is based in part on the work of the Independent JPEG Group."),
              std::string::npos);
}

TEST(Notices, TheLgplLibrariesSayWhereTheirSourceComesFrom) {
    const std::string notices = Notices();
    struct Case {
        const char* heading;
        const char* change;  // what the build changed in the source, as the section says it
    };
    for (const Case& c :
         {Case{"libde265 1.0.15", "is built with one change beside Debian's patches (on Windows its locks"},
          Case{"libheif 1.23.6", "is built unmodified, but for Debian's patches,"}}) {
        SCOPED_TRACE(c.heading);
        const std::string section = Section(notices, c.heading);
        EXPECT_NE(section.find(c.change), std::string::npos) << c.change;
        EXPECT_NE(section.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos) << "the GPL the LGPL builds on";
        EXPECT_NE(section.find("---- Source ----"), std::string::npos);
        EXPECT_NE(section.find("apt-get source "), std::string::npos);
    }
}
