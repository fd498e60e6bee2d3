#!/usr/bin/env python3
"""The manifest generator's readings: the class id from the GUID header (the form the manifest
needs, whatever way the header spells the numbers), the certificate subject in Windows' form,
the version, the template's fields.
  test_make_manifest.py TOOLS_PACKAGE_DIR"""
import sys
import unittest

sys.path.insert(0, sys.argv.pop(1))
import make_manifest as mm  # noqa: E402

NAME = "kEraseExplorerCommandClassId"


def header(body):
    return "#pragma once\n#include <windows.h>\n" + body


class ClassIdFromHeader(unittest.TestCase):
    def test_header_spellings_give_the_manifest_form(self):
        cases = [
            # The header's own layout.
            ("constexpr CLSID kEraseExplorerCommandClassId = {\n"
             "    0x2EB439A5, 0x4E77, 0x410A, {0xA3, 0x0A, 0xAE, 0xE2, 0xE6, 0xE0, 0xA0, 0xFC}};\n",
             "2EB439A5-4E77-410A-A30A-AEE2E6E0A0FC"),
            # Short numbers are padded to their field's width; lower case becomes upper.
            ("constexpr GUID kEraseExplorerCommandClassId = {0xa5, 0x7, 0x0, "
             "{0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0xf}};",
             "000000A5-0007-0000-0102-03040506070F"),
            # Another constant first, and one whose name merely starts the same, are not taken.
            ("constexpr CLSID kEraseContextMenuClassId = {0x11111111, 0x1111, 0x1111, "
             "{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};\n"
             "constexpr CLSID kEraseExplorerCommandClassIdOld = {0x22222222, 0x2222, 0x2222, "
             "{0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22}};\n"
             "constexpr CLSID kEraseExplorerCommandClassId = {0x33333333,0x3333,0x3333,"
             "{0x33,0x33,0x33,0x33,0x33,0x33,0x33,0x34}};",
             "33333333-3333-3333-3333-333333333334"),
        ]
        for text, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(mm.guid_from_header(header(text), NAME), expected)

    def test_headers_that_name_no_single_valid_guid_are_refused(self):
        good = ("constexpr CLSID kEraseExplorerCommandClassId = {0x2EB439A5, 0x4E77, 0x410A, "
                "{0xA3, 0x0A, 0xAE, 0xE2, 0xE6, 0xE0, 0xA0, 0xFC}};\n")
        cases = {
            "missing": "constexpr CLSID kSomethingElse = {0x1, 0x2, 0x3, {0,0,0,0,0,0,0,0}};",
            "twice": good + good,
            "seven bytes": good.replace("0xA0, 0xFC", "0xA0"),
            "byte too wide": good.replace("0xA3", "0x1A3"),
            "word too wide": good.replace("0x4E77", "0x14E77"),
            "decimal byte": good.replace("0xA3", "163"),
        }
        for what, text in cases.items():
            with self.subTest(what):
                with self.assertRaises(mm.ManifestError):
                    mm.guid_from_header(header(text), NAME)


class PublisherFromCertificateSubject(unittest.TestCase):
    def test_rfc2253_subjects_in_windows_form(self):
        cases = [
            ("CN=Nimbrel Obliva Test", "CN=Nimbrel Obliva Test"),
            ("CN=Nimbrel Obliva,O=Nimbrel,C=DE", "CN=Nimbrel Obliva, O=Nimbrel, C=DE"),
            # An escaped comma is part of the value, which Windows then quotes.
            ("CN=Obliva,O=Nimbrel\\, Inc.,C=US", 'CN=Obliva, O="Nimbrel, Inc.", C=US'),
            ('CN=A \\"B\\"', 'CN="A ""B"""'),
            ("CN=X,ST=Bavaria,emailAddress=a@b.example", "CN=X, S=Bavaria, E=a@b.example"),
        ]
        for subject, expected in cases:
            with self.subTest(subject):
                self.assertEqual(mm.publisher_from_rfc2253(subject), expected)

    def test_subjects_it_cannot_write_are_refused(self):
        for subject in ("CN=A+O=B", "CN=#0403414243", "nonsense"):
            with self.subTest(subject):
                with self.assertRaises(mm.ManifestError):
                    mm.publisher_from_rfc2253(subject)


class VersionAndTemplate(unittest.TestCase):
    def test_versions(self):
        self.assertEqual(mm.check_version("2.0.0.0"), "2.0.0.0")
        for bad in ("2.0.0", "2.0.0.0.0", "2.0.0.65536", "2.0.x.0", ""):
            with self.subTest(bad):
                with self.assertRaises(mm.ManifestError):
                    mm.check_version(bad)

    def test_template_fields(self):
        out = mm.render('<I P="@PUBLISHER@" V="@VERSION@" C="@CLSID@" D="@CLSID@"/>',
                        "0-0-0-0-0", "1.2.3.4", 'CN=A, O="B, C" & D')
        self.assertEqual(out, '<I P="CN=A, O=&quot;B, C&quot; &amp; D" V="1.2.3.4" '
                              'C="0-0-0-0-0" D="0-0-0-0-0"/>')
        with self.assertRaises(mm.ManifestError):  # a field the generator does not fill
            mm.render("@PUBLISHER@ @VERSION@ @CLSID@ @NAME@", "g", "v", "p")
        with self.assertRaises(mm.ManifestError):  # a template that lost a field
            mm.render("@PUBLISHER@ @VERSION@", "g", "v", "p")


if __name__ == "__main__":
    unittest.main()
