// Links that strangers send.
#include "session/invitation.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QString kKey = u"sha256:"_s + QString(u"0123456789abcdef"_s).repeated(4);

/// "service|code|fingerprint", or the sentence that says why not.
QString Read(const QString& text)
{
    const InvitationRead read = FindInvitation(text);
    EXPECT_EQ(read.invitation.has_value(), read.fault.isEmpty()) << text.toStdString();
    if (!read.invitation) return read.fault;
    const Invitation& found = *read.invitation;
    EXPECT_EQ(FindInvitation(LinkOf(found)).invitation, found) << "it reads back";
    EXPECT_EQ(FindInvitation(SentenceOf(found)).invitation, found);
    return found.service + u'|' + found.code + (found.fingerprint.isEmpty() ? u""_s : u"|key"_s);
}

}  // namespace

TEST(Invitation, IsReadWhereverItStands)
{
    const struct {
        QString text, read;
    } rows[] = {
        {u"zephyl://meet.example/Standup1"_s, u"meet.example|Standup1"_s},
        {u"ZEPHYL://Meet.Example:7420/STANDUP#SHA256:"_s + kKey.mid(7).toUpper(),
         u"meet.example|STANDUP|key"_s},
        {u"Come!\nzephyl://meet.example:7000/abc123#"_s + kKey + u").\nAnn"_s,
         u"meet.example:7000|abc123|key"_s},
        {u"<zephyl://10.0.0.7:65535/12345678901234567890>, \"zephyl://10.0.0.7:65535/12345678901234567890\""_s,
         u"10.0.0.7:65535|12345678901234567890"_s},
        {u"zephyl://[2001:DB8:0::1]/abcdef"_s, u"[2001:db8::1]|abcdef"_s},
        {u"zephyl://[fe80::1%25eth0]:1/abcdef"_s, u"[fe80::1%eth0]:1|abcdef"_s},
        {u"zephyl://[fe80::1%eth0]/abcdef"_s, u"[fe80::1%eth0]|abcdef"_s},
        {u"zephyl://b\u00fccher.example/abcdef"_s, u"xn--bcher-kva.example|abcdef"_s},
        {u"zephyl://b%C3%BCcher.example./a%62cdef"_s, u"xn--bcher-kva.example|abcdef"_s},
        {u"zephyl://p\u0430ypal.example/abcdef"_s,
         u"xn--pypal-4ve.example|abcdef"_s},  // Cyrillic, and seen so
        {u"\u2068zephyl://a.example/abcdef\u2069."_s, u"a.example|abcdef"_s},
    };
    for (const auto& row : rows) EXPECT_EQ(Read(row.text), row.read) << row.text.toStdString();
    const InvitationRead made = MakeInvitation(u" fe80::1%eth0 "_s, u" abcdef "_s, kKey);
    EXPECT_EQ(LinkOf(*made.invitation), u"zephyl://[fe80::1%25eth0]/abcdef#"_s + kKey);
    EXPECT_FALSE(MakeInvitation(u""_s, u"abcdef"_s, u""_s).invitation) << "this computer's own service";
}

TEST(Invitation, WhatIsNotExactlyOneIsRefused)
{
    const QString longName = (u"a"_s.repeated(63) + u'.').repeated(4);
    const struct {
        QString text;
        const char* why;  // a word of the sentence
    } rows[] = {
        {u""_s, "no invitation"},
        {u"zephyl:meet.example/abcdef"_s, "no invitation"},
        {u"zephyl:///abcdef"_s, "no host"},
        {u"zephyl://meet.example"_s, "code"},
        {u"zephyl://meet.example/"_s, "code"},
        {u"zephyl://meet.example/abcde"_s, "6 to 20"},
        {u"zephyl://meet.example/abcdef/more"_s, "6 to 20"},
        {u"zephyl://meet.example/%20abcdef"_s, "6 to 20"},
        {u"zephyl://meet.example/abc%4gdef"_s, "%"},
        {u"zephyl://meet.example/abcdef%4"_s, "%"},
        {u"zephyl://meet.example/abcdef%00"_s, "%"},
        {u"zephyl://meet.example/abcdef%ff"_s, "%"},
        {u"zephyl://meet.example:0/abcdef"_s, "port"},
        {u"zephyl://meet.example:65536/abcdef"_s, "port"},
        {u"zephyl://meet.example:+80/abcdef"_s, "port"},
        {u"zephyl://meet.example:/abcdef"_s, "port"},
        {u"zephyl://ann:secret@meet.example/abcdef"_s, "password"},
        {u"zephyl://meet_1.example/abcdef"_s, "name"},
        {u"zephyl://-a.example/abcdef"_s, "name"},
        {u"zephyl://a..example/abcdef"_s, "name"},
        {u"zephyl://%2Ftmp/abcdef"_s, "name"},
        {u"zephyl://"_s + longName + u"example/abcdef"_s, "name"},
        {u"zephyl://127.1/abcdef"_s, "IPv4"},
        {u"zephyl://0x7f000001/abcdef"_s, "IPv4"},
        {u"zephyl://2001:db8::1/abcdef"_s, "port"},
        {u"zephyl://[::1/abcdef"_s, "IPv6"},
        {u"zephyl://[::1]x/abcdef"_s, "IPv6"},
        {u"zephyl://[::g]/abcdef"_s, "IPv6"},
        {u"zephyl://[fe80::1%25]/abcdef"_s, "network"},
        {u"zephyl://[fe80::1%25a%2fb]/abcdef"_s, "network"},
        {u"zephyl://[2001:db8::1%25eth0]/abcdef"_s, "network"},
        {u"zephyl://meet.example/abcdef#"_s + kKey.chopped(1), "not whole"},
        {u"zephyl://meet.example/abcdef#"_s + kKey + u"0"_s, "not whole"},
        {u"zephyl://meet.example/abcdef#sha1:"_s + kKey.mid(7), "not whole"},
        {u"zephyl://a.example/abcdef zephyl://b.example/abcdef"_s, "more than one"},
        {u"zephyl://"_s + u"a."_s.repeated(600) + u"example/abcdef"_s, "too long"},
        {u"zephyl://a.example/abcdef"_s + u" "_s.repeated(17000), "too long"},
    };
    for (const auto& row : rows)
        EXPECT_TRUE(Read(row.text).contains(QLatin1String(row.why)))
            << row.text.left(80).toStdString() << ": " << Read(row.text).toStdString();
}

TEST(Invitation, SaysWhenNobodyElseCouldUseIt)
{
    for (const QString& own :
         {u"localhost"_s, u"a.localhost:1"_s, u"127.0.0.2:7000"_s, u"[::1]"_s, u"0.0.0.0"_s})
        EXPECT_TRUE(NamesThisComputerOnly({own, u"abcdef"_s, u""_s})) << own.toStdString();
    for (const QString& other : {u"localhost.example"_s, u"10.0.0.1"_s, u"127.example"_s, u"[::2]:1"_s})
        EXPECT_FALSE(NamesThisComputerOnly({other, u"abcdef"_s, u""_s})) << other.toStdString();
}
