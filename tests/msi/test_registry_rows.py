#!/usr/bin/env python3
"""What registry_rows.py makes of its sources: the rows of a registry script (the grammar
RegistryScript.cpp reads), the scripts it must refuse rather than drop a value of, the text
Windows Installer would otherwise read as a property or a number, and the type library read
from the built Erase.dll (PE32 in the i686 build, PE32+ in the x86_64 one).
  test_registry_rows.py TOOLS_MSI_DIR ERASE_DLL GUID_HEADER win32|win64"""
import os
import sys
import tempfile
import unittest
from xml.etree import ElementTree

sys.path.insert(0, sys.argv.pop(1))
import registry_rows as rr  # noqa: E402

DLL, HEADER, PLATFORM = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
REPLACEMENTS = {"CLSID": "{C}", "LIBID": "{L}", "MODULE": "[#Dll]"}


def script_rows(text):
    return rr.rows(rr.parse_script(text, REPLACEMENTS))


class ScriptRows(unittest.TestCase):
    def test_every_value_of_the_script_becomes_one_row_in_order(self):
        text = """HKCR
{
	Prog.Id.1 = s 'It''s a class'
	{
		CLSID = s '%clsid%'
	}
	NoRemove CLSID
	{
		ForceRemove %CLSID% = s 'A Class'
		{
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
				val Percent = s '100%%'
			}
			TypeLib = s '%LIBID%'
		}
	}
	Shared Any\shellex\Handlers
	{
		Mine = s '%CLSID%'
	}
}
HKLM
{
	NoRemove Software
	{
		Maker = s 'x'
	}
}
"""
        self.assertEqual(script_rows(text), [
            ("HKLM", "Software\\Classes\\Prog.Id.1", None, "It's a class"),
            ("HKLM", "Software\\Classes\\Prog.Id.1\\CLSID", None, "{C}"),
            ("HKLM", "Software\\Classes\\CLSID\\{C}", None, "A Class"),
            ("HKLM", "Software\\Classes\\CLSID\\{C}\\InprocServer32", None, "[#Dll]"),
            ("HKLM", "Software\\Classes\\CLSID\\{C}\\InprocServer32", "ThreadingModel", "Apartment"),
            ("HKLM", "Software\\Classes\\CLSID\\{C}\\InprocServer32", "Percent", "100%"),
            ("HKLM", "Software\\Classes\\CLSID\\{C}\\TypeLib", None, "{L}"),
            ("HKLM", "Software\\Classes\\Any\\shellex\\Handlers\\Mine", None, "{C}"),
            ("HKLM", "Software\\Maker", None, "x"),
        ])

    def test_scripts_the_rows_cannot_express_are_refused(self):
        cases = {
            "unknown replacement": "HKCR { K = s '%APPID%' }",
            "unclosed replacement": "HKCR { K = s '%CLSID' }",
            "unterminated text": "HKCR { K = s 'open }",
            "a number value": "HKCR { K { val N = d 5 } }",
            "no closing brace": "HKCR { K = s 'x'",
            "an empty key": "HKCR { NoRemove K { Empty } }",
            "a per-user root": "HKCU { K = s 'x' }",
        }
        for name, text in cases.items():
            with self.subTest(name):
                with self.assertRaises(rr.RowsError):
                    script_rows(text)


class RowsOfTheBuiltDll(unittest.TestCase):
    def test_the_handler_entries_come_from_the_class_script_once_each(self):
        resources = os.path.dirname(os.path.abspath(HEADER))
        with tempfile.TemporaryDirectory() as work:
            out = os.path.join(work, "rows.wxi")
            status = rr.main(["--dll", DLL, "--guids", HEADER,
                              "--script", os.path.join(resources, "Erase.rgs") + "=kEraseContextMenuClassId",
                              "--script", os.path.join(resources, "ExplorerCommand.rgs")
                              + "=kEraseExplorerCommandClassId",
                              "--module", "[#Dll]", "--module-dir", "[Dir]", "--out", out])
            self.assertEqual(status, 0)
            include = ElementTree.parse(out).getroot()
        written = [(e.get("Key"), e.get("Name"), e.get("Value")) for e in include]
        self.assertEqual(len(written), len(set(written)), "no row twice")
        handlers = [row for row in written if "ContextMenuHandlers" in row[0]]
        clsid = "{5E0B29A5-7C1D-4E62-8F3A-D41B6C9E2F70}"
        self.assertEqual(handlers, [
            ("Software\\Classes\\" + kind + "\\shellex\\ContextMenuHandlers\\Erase", None, clsid)
            for kind in ("AllFilesystemObjects", "lnkfile", "drive")])


class WixText(unittest.TestCase):
    def test_text_is_written_literally_and_references_are_kept(self):
        rows = [("HKLM", "Software\\Classes\\K[1]", "Name", "[not a property]"),
                ("HKLM", "Software\\Classes\\K", None, "#5"),
                ("HKLM", "Software\\Classes\\K", "Path", "[#Dll]"),
                ("HKLM", "Software\\Classes\\K", "Dir", "[SystemFolder]"),
                ("HKLM", "Software\\Classes\\K", "Quote", "a \"b\" & <c>")]
        include = ElementTree.fromstring(rr.wix_include(rows, "[#Dll]", "[SystemFolder]").encode())
        written = [(e.get("Key"), e.get("Name"), e.get("Value")) for e in include]
        self.assertEqual(written, [
            ("Software\\Classes\\K[\\[]1[\\]]", "Name", "[\\[]not a property[\\]]"),
            ("Software\\Classes\\K", None, "##5"),  # a leading # would make a REG_DWORD
            ("Software\\Classes\\K", "Path", "[#Dll]"),
            ("Software\\Classes\\K", "Dir", "[SystemFolder]"),
            ("Software\\Classes\\K", "Quote", "a \"b\" & <c>"),
        ])
        self.assertEqual({(e.get("Root"), e.get("Type")) for e in include}, {("HKLM", "string")})


class TypeLibraryOfTheBuiltDll(unittest.TestCase):
    def test_attributes_and_keys_come_from_the_dll(self):
        with open(DLL, "rb") as f:
            image = f.read()
        with open(HEADER, encoding="utf-8") as f:
            library_id = rr.braced(f.read(), rr.TYPELIB_CONSTANT)
        attributes = rr.typelib_attributes(rr.pe_resource(image, "TYPELIB", 1))
        self.assertEqual(attributes["guid"], library_id)
        self.assertEqual((attributes["major"], attributes["minor"]), (1, 0))
        self.assertEqual(attributes["lcid"], 0x409)
        self.assertEqual(attributes["platform"], PLATFORM)
        self.assertEqual(attributes["flags"], rr.LIBFLAG_FHASDISKIMAGE)
        self.assertEqual(attributes["doc"], "Erase 1.0 Type Library")
        keys = rr.rows(rr.typelib_keys(attributes, "[#Dll]", "[Dir]"))
        base = "Software\\Classes\\TypeLib\\" + library_id + "\\1.0"
        self.assertEqual(keys, [
            ("HKLM", base, None, "Erase 1.0 Type Library"),
            ("HKLM", base + "\\409\\" + PLATFORM, None, "[#Dll]"),
            ("HKLM", base + "\\FLAGS", None, "8"),
            ("HKLM", base + "\\HELPDIR", None, "[Dir]"),
        ])

    def test_a_file_without_the_resource_is_refused(self):
        with open(DLL, "rb") as f:
            image = f.read()
        for name, data in {"not a PE image": b"MZ" + bytes(200),
                           "no such resource": image}.items():
            with self.subTest(name):
                with self.assertRaises(rr.RowsError):
                    rr.pe_resource(data, "TYPELIB" if name != "no such resource" else "NOTHERE", 1)


if __name__ == "__main__":
    unittest.main()
