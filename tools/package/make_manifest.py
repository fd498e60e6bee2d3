#!/usr/bin/env python3
"""Writes the sparse package's AppxManifest.xml from its template.

The class id is read from resources/ProductGuids.h and the version is the project's version,
so that neither is written a second time; the publisher is the signing certificate's subject,
because Windows refuses a package whose Identity Publisher differs from it.

  make_manifest.py --template T --guids ProductGuids.h --version 2.0.0.0
                   --cert SIGNER.pem --out AppxManifest.xml
"""
import argparse
import re
import subprocess
import sys

CLASS_ID_CONSTANT = "kEraseExplorerCommandClassId"


class ManifestError(Exception):
    pass


def _hex(text, width, what):
    value = int(text, 16)
    if value >= 1 << (4 * width):
        raise ManifestError(f"{what}: {text} does not fit in {width} hex digits")
    return f"{value:0{width}X}"


def guid_from_header(header_text, name):
    """The GUID of `constexpr CLSID|GUID name = {0x..., 0x..., 0x..., {8 bytes}};` in the
    manifest's form: 8-4-4-4-12 upper-case hex digits without braces."""
    number = r"\s*(0[xX][0-9A-Fa-f]+)\s*"
    pattern = (r"constexpr\s+(?:CLSID|GUID|IID)\s+" + re.escape(name) + r"\s*=\s*\{"
               + number + "," + number + "," + number + r",\s*\{([^}]*)\}\s*\}\s*;")
    matches = re.findall(pattern, header_text)
    if len(matches) != 1:
        raise ManifestError(f"{name}: expected one definition in the header, found {len(matches)}")
    data1, data2, data3, tail = matches[0]
    parts = [p.strip() for p in tail.split(",") if p.strip()]
    if len(parts) != 8 or not all(re.fullmatch(r"0[xX][0-9A-Fa-f]+", p) for p in parts):
        raise ManifestError(f"{name}: the last part must be 8 hex bytes, found {tail.strip()!r}")
    data4 = [_hex(p, 2, name) for p in parts]
    return "-".join([_hex(data1, 8, name), _hex(data2, 4, name), _hex(data3, 4, name),
                     "".join(data4[:2]), "".join(data4[2:])])


def check_version(version):
    parts = version.split(".")
    if len(parts) != 4 or not all(p.isdigit() and int(p) <= 65535 for p in parts):
        raise ManifestError(f"version {version!r}: a package version is four numbers 0..65535")
    return ".".join(str(int(p)) for p in parts)


# The attribute names Windows writes in a distinguished name, where OpenSSL's short names differ.
_WINDOWS_KEYS = {"ST": "S", "emailAddress": "E", "serialNumber": "SERIALNUMBER", "GN": "G"}
_SPECIAL = set(',+="<>#;')


def publisher_from_rfc2253(subject):
    """Windows' form of a certificate subject given in RFC 2253 form (most specific first,
    backslash escapes): ", " between the parts, a value with special characters in quotes."""
    parts, current, i = [], "", 0
    while i < len(subject):
        c = subject[i]
        if c == "\\" and i + 1 < len(subject):
            current += "\\" + subject[i + 1]
            i += 2
            continue
        if c == "+":
            raise ManifestError(f"subject {subject!r}: multi-valued names are not supported")
        if c == ",":
            parts.append(current)
            current = ""
        else:
            current += c
        i += 1
    parts.append(current)
    out = []
    for part in parts:
        key, sep, raw = part.partition("=")
        if not sep or not key:
            raise ManifestError(f"subject {subject!r}: cannot read {part!r}")
        if raw.startswith("#"):
            raise ManifestError(f"subject {subject!r}: {key} is not a text value")
        value = re.sub(r"\\(.)", r"\1", raw)
        if any(ch in _SPECIAL for ch in value) or value != value.strip():
            value = '"' + value.replace('"', '""') + '"'
        out.append(f"{_WINDOWS_KEYS.get(key, key)}={value}")
    return ", ".join(out)


def publisher_from_certificate(cert_path):
    errors = []
    for form in ("PEM", "DER"):
        result = subprocess.run(
            ["openssl", "x509", "-inform", form, "-in", cert_path, "-noout", "-subject",
             "-nameopt", "RFC2253,-esc_msb,utf8"], capture_output=True, text=True)
        if result.returncode == 0:
            line = result.stdout.strip()
            if not line.startswith("subject="):
                raise ManifestError(f"{cert_path}: unexpected openssl output {line!r}")
            return publisher_from_rfc2253(line[len("subject="):].strip())
        errors.append(result.stderr.strip())
    raise ManifestError(f"{cert_path}: openssl cannot read the certificate: {errors[-1]}")


def xml_attribute(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def render(template, class_id, version, publisher):
    out = template
    for key, value in (("@CLSID@", class_id), ("@VERSION@", version),
                       ("@PUBLISHER@", xml_attribute(publisher))):
        if key not in out:
            raise ManifestError(f"the template has no {key}")
        out = out.replace(key, value)
    left = re.findall(r"@[A-Z_]+@", out)
    if left:
        raise ManifestError(f"the template has unknown fields {sorted(set(left))}")
    return out


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--template", required=True)
    parser.add_argument("--guids", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cert", required=True, help="the signing certificate (PEM or DER)")
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    try:
        with open(args.guids, encoding="utf-8") as f:
            class_id = guid_from_header(f.read(), CLASS_ID_CONSTANT)
        publisher = publisher_from_certificate(args.cert)
        with open(args.template, encoding="utf-8") as f:
            text = render(f.read(), class_id, check_version(args.version), publisher)
    except (ManifestError, OSError) as e:
        print(f"make_manifest: {e}", file=sys.stderr)
        return 1
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
