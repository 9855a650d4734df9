// The one way the program opens an address outside itself: web pages and new mail only.
//
// The program's one rule for "is this a web address?" (IsOpenableUrl): "http://" and
// "https://" addresses that name a host, and "mailto:" addresses (letter case of the scheme
// ignored), none holding a control character. Every place that takes an address from outside
// (inbox links, package scripts, the web view, the service's download links) asks this rule.
//
// OpenUrl refuses every other address, so a text that came from a peer, a package or a server
// can never start a program or open a local file. An accepted address goes to the installed
// IUrlOpener; by default that is `xdg-open`, started directly (no shell) and not waited for
// (its failure is reported later, see SetUrlOpenFailureHandler).
// Tests install a recording opener.
//
// Threading: any thread; the opener is set at start-up (or by a test) before use.
#pragma once

#include <functional>
#include <string>

namespace platform {

class IUrlOpener {
  public:
    virtual ~IUrlOpener() = default;
    // Hands `url` to the desktop; false when that could not be started.
    virtual bool Open(const std::string& url) = 0;
};

// True for an http or https address with a host, or a mailto address, without control
// characters.
bool IsOpenableUrl(const std::string& url);

// Opens `url` when IsOpenableUrl allows it; false otherwise or when the opener fails.
bool OpenUrl(const std::string& url);

// Replaces the opener (null restores xdg-open). Not owned. Returns the previous one.
IUrlOpener* SetUrlOpener(IUrlOpener* opener);

// Told when the desktop could not open an address after all: xdg-open was started but ended
// with a failure (no browser, or the browser failed), which OpenUrl cannot wait for. Called
// on a thread of its own; empty: nobody is told.
using UrlOpenFailureHandler = std::function<void(const std::string& url)>;
void SetUrlOpenFailureHandler(UrlOpenFailureHandler handler);

}  // namespace platform
