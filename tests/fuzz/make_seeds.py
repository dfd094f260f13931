#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (small inputs that reach each
reader's main paths). Run from the source root; the files are committed."""
import os
import struct

MARK = b"\n----8<----\n"


def put(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def data_file(name):
    with open(os.path.join("data", name), "rb") as f:
        return f.read()


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def pad4(b):
    return b + b"\0" * (-len(b) % 4)


def ver_node(key, value=b"", text=False, children=b""):
    """A VS_VERSIONINFO node: wLength, wValueLength, wType, key, value, children."""
    head = pad4(b"\0" * 6 + utf16z(key))
    body = head + pad4(value) + children
    value_length = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", len(body), value_length, 1 if text else 0) + body[6:]


def version_resource():
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, 0x00010002, 0x00030004, 0x00050006, 0x00070008,
                        0x3F, 0, 0x40004, 2, 0, 0, 0)
    strings = ver_node("040904b0", children=pad4(ver_node("FileDescription", utf16z("Fuzz program"), True)) +
                       ver_node("ProductName", utf16z("QX"), True))
    sfi = ver_node("StringFileInfo", text=True, children=pad4(strings))
    vfi = ver_node("VarFileInfo", text=True, children=ver_node("Translation", struct.pack("<HH", 0x0409, 0x04b0)))
    return ver_node("VS_VERSION_INFO", fixed, children=pad4(sfi) + vfi)


def resource_table(entries):
    """The module resource table: header, entries, data blocks on 8-byte boundaries."""
    at = 20 + 20 * len(entries)
    at += -at % 8
    rows, blobs = b"", b""
    for type_id, name_id, lang, data in entries:
        rows += struct.pack("<IIHHII", type_id, name_id, lang, 0, at + len(blobs), len(data))
        blobs += data + b"\0" * (-len(data) % 8)
    body = rows + b"\0" * (-(20 + len(rows)) % 8) + blobs
    return struct.pack("<5I", 0x53525851, 1, 20 + len(body), len(entries), 20) + body


def string_block(texts):
    return b"".join(struct.pack("<H", len(t)) + t.encode("utf-16-le") for t in texts)


def tiny_bitmap():
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0)
    return info + b"\xff\0\0\0\xff\0\0\0" * 2


def icon_image(width, height, size):
    """A 32-bit icon image: header (rows of colour and mask, so twice the height), then red pixels."""
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, 0, 0, 0, 0, 0)
    return info + (b"\0\0\xff\0" * size)[:size - len(info)]


def icon_group(kind, image_id, size):
    return struct.pack("<HHH", 0, kind, 1) + struct.pack("<BBBBHHIH", 1, 1, 0, 0, 1, 32, size, image_id)


def resource_seeds(folder):
    version = version_resource()
    table = resource_table([(6, 1, 0x0409, string_block(["", "First", "Second"] + [""] * 13)),
                            (2, 1, 0x0409, tiny_bitmap()), (10, 1, 0x0409, b"raw data"),
                            (16, 1, 0x0409, version)])
    put(folder, "module", table + MARK + version)
    put(folder, "long_root", table + MARK + struct.pack("<H", len(version) + 64) + version[2:])
    put(folder, "empty", b"")
    put(folder, "empty_bitmap", resource_table([(2, 1, 0x0409, b"")]))
    # Icon 1 and cursor 2 hold 48 bytes of an image whose header claims 2048 x 4096 at 32 bits.
    short, whole, hot_spot = icon_image(2048, 4096, 48), icon_image(2, 4, 64), struct.pack("<HH", 1, 1)
    put(folder, "icons", resource_table([
        (3, 1, 0x0409, short), (14, 1, 0x0409, icon_group(1, 1, len(short))),
        (3, 2, 0x0409, whole), (14, 2, 0x0409, icon_group(1, 2, len(whole))),
        (1, 1, 0x0409, hot_spot + whole), (12, 1, 0x0409, icon_group(2, 1, 4 + len(whole))),
        (1, 2, 0x0409, hot_spot + short), (12, 2, 0x0409, icon_group(2, 2, 4 + len(short)))]))


def profile_seeds(folder):
    put(folder, "ansi", b"; comment\r\n[General]\r\nName=Value;kept\r\nCount=12\r\n[Empty]\r\n[Dup]\r\nA=1\r\nA=2\r\n"
        b"no equals line\r\n  [Spaced]  \r\n key = value \r\n")
    put(folder, "utf16", b"\xff\xfe" + "[Wide]\r\nKey=\u3042\u3044\r\n".encode("utf-16-le"))
    put(folder, "utf8", b"\xef\xbb\xbf[Utf8]\nKey=caf\xc3\xa9\r[Other]\rX=1")
    put(folder, "model", data_file("QXC3500.INI"))


def crypto_seeds(folder):
    record = struct.pack("<II16siII", 2, 1, b"secret", 0, 0x20000, 0)
    put(folder, "stream_aes128", b"\x10" + record + b"job bytes " * 20)
    put(folder, "stream_tdes_ex", b"\x32" + struct.pack("<II16siII", 1, 2, b"0123456789abcdef", 1, 0, 0) + b"x" * 40)
    put(folder, "short_record", b"\x04" + struct.pack("<II16s", 3, 0, b"no terminator!!!") + b"\0" * 12 + b"body")
    simple = struct.pack("<BBHI", 1, 2, 0, 0x6602) + struct.pack("<I", 0xA400) + b"\x5a" * 64
    put(folder, "password_blob", b"\x43" + struct.pack("<I", len(simple)) + simple + b"\x11" * 16)
    plain = struct.pack("<BBHI", 8, 2, 0, 0x660E) + struct.pack("<I", 16) + bytes(range(16))
    put(folder, "plaintext_key", b"\x01" + plain)


def jobinfo_seeds(folder):
    profile = (b"[USER]\r\nOtherLoginNames=1\r\nalice=3\r\n[APPLICATION]\r\nOtherApplications=3\r\n"
               b"[DOCUMENT]\r\nOtherURLs=0\r\n*.txt=1\r\n[ID]\r\nNoPrinting=7\r\nMonoOnly=100\r\nUnrestricted=300\r\n")
    put(folder, "plain", b"\x05Report \"final\" (v2) C:\\docs\\a.txt" + MARK + profile + MARK + b"alice" + MARK +
        b"notes.txt" + MARK + b"Editor")
    put(folder, "sjis", b"\x81\x83\x65\x81\x5c\x96\x5c\x5c" + MARK + profile + MARK + b"bob" + MARK + b"x.doc" + MARK)
    put(folder, "control", b"\x40tab\there\x01cut" + MARK + b"[DOCUMENT]\r\n" + b"*.a=1\r\n" * 200)


def writeport_seeds(folder):
    uel = b"\x1b%-12345X"
    put(folder, "header", b"\x03" + uel + b"@PJL\r\n@PJL SET COPIES=2\r\n@PJL ENTER LANGUAGE=PCL\r\n\x1bE page\x1bE" + uel)
    put(folder, "deflate", b"\x00" + uel + b"@PJL SET RESOLUTION=600\r\n"
        b"@PJL QELSETFILTER FILTERTYPE=\"InputStream:setFilter(zlib114_deflate)\"\r\n" + b"line of the page\n" * 300)
    put(folder, "resource", b"\x01@PJL QELRESOURCEWRITE LOCATION=\"DownloadMessage:setMessage\" SIZE=3\r\n@PJL\r\nabc")
    put(folder, "not_pjl", b"\x07%!PS\n@PJL\r\n")


def devmode_seeds(folder):
    name = "Office Printer".encode("utf-16-le").ljust(64, b"\0")
    public = name + struct.pack("<HHHHI", 0x401, 0x600, 220, 3832, 0x1 | 0x2 | 0x100)
    public = public.ljust(220, b"\0")
    put(folder, "full", b"\x00" + struct.pack("<HH", 220, 3832) + public + b"\0" * 3832)
    short = name + struct.pack("<HHHHI", 0x401, 0x600, 188, 659, 0xFFFFFFFF)
    put(folder, "small_extra", b"\x05" + struct.pack("<HH", 188, 0) + short.ljust(188, b"\x7f") + b"\xff" * 659)
    put(folder, "header_only", b"\x0a" + struct.pack("<HH", 0, 0) + name + struct.pack("<HHHH", 0x401, 0, 72, 0))


def model_data_seeds(folder):
    put(folder, "syntax", b"\"Name\",Yes,0x12;3,-4,5,A4:B5,\"unended")
    put(folder, "files", b"1,2,3" + MARK + data_file("QXC3500.INI") + MARK + data_file("QXC3500C.INI") + MARK +
        data_file("QXPAPER.INI") + MARK + data_file("QXFACT.INI"))
    put(folder, "odd_custom", b"No" + MARK + MARK + b"[VERSION]\r\nVer=9\r\n[PRINTERINFO]\r\nwPPM=-1\r\n"
        b"AllMediatype1=" + b"9," * 80 + b"\r\n")


def cache_seeds(folder):
    put(folder, "none", b"")
    # Source count of the model's record and a paper row's counts.
    put(folder, "counts", b"\x00" + struct.pack("<I", 4 + 16 + 1080)[:3] + b"\x01\x63" +
        b"\x01\x08\x00\x00\x02\x7f\x7f")
    put(folder, "name", b"\x00\x16\x00\x00\x04X\0Y\0")


def capfile_seeds(folder):
    ini = (b"[UserDefPaper]\r\nnumDefine=2\r\nPaperEntry=400,401,\r\nPaper400=Small,1100,2200,0,0\r\n"
           b"Paper401=Fits,2100,2970,0,0\r\nUpdateNo=3\r\n"
           b"[Watermark]\r\nW0000001=0,-200,-5,5000,-5000,700,1,128,Arial,x,SECRET,y,9,1,2,3\r\nW0000002=900,200\r\n"
           b"[Varnoth QX-C3500 PCL,TrueType Substitutions]\r\nArial=1\r\nTimes New Roman=99999\r\n")
    put(folder, "family", data_file("QXPT.CAP") + MARK + ini)
    put(folder, "broken", b"[Capability]\r\nVarnoth QX-C3500 PCL=\r\n[]\r\nCompression=0x" + MARK +
        b"[UserDefPaper]\r\nnumDefine=999\r\nPaperEntry=,,,-1,65536\r\n")


def sfnt(tables):
    tags = sorted(tables)
    n = len(tags)
    out = struct.pack(">IHHHH", 0x00010000, n, 16, 0, 0)
    at = 12 + 16 * n
    dirs, body = b"", b""
    for tag in tags:
        data = tables[tag]
        dirs += struct.pack(">4sIII", tag.encode(), 0, at + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + dirs + body


def truetype_seeds(folder):
    simple = struct.pack(">hhhhh", 1, 0, 0, 100, 100) + struct.pack(">H", 2) + struct.pack(">H", 0) + \
        bytes([1, 1, 1]) + struct.pack(">hhh", 0, 100, 0) + struct.pack(">hhh", 0, 0, 100)
    simple += b"\0" * (-len(simple) % 2)
    composite = struct.pack(">hhhhh", -1, 0, 0, 100, 100) + struct.pack(">HHbb", 0x0020 | 0x0002, 1, 10, 10) + \
        struct.pack(">HHbb", 0x0002, 1, 20, 20)
    glyf = simple + composite
    loca = struct.pack(">4H", 0, 0, len(simple) // 2, len(glyf) // 2)
    head = struct.pack(">IIIIHH", 0x00010000, 0, 0, 0x5F0F3CF5, 0, 1000) + b"\0" * 16 + \
        struct.pack(">hhhhHHhhh", 0, 0, 100, 100, 0, 8, 2, 0, 0)
    maxp = struct.pack(">IH", 0x00010000, 3) + b"\0" * 26
    hhea = struct.pack(">I", 0x00010000) + b"\0" * 30 + struct.pack(">H", 3)
    hmtx = struct.pack(">3HH", 500, 0, 500, 0)[:8] + struct.pack(">HH", 500, 0)
    seg = 2
    fmt4 = struct.pack(">HHHHHH", 4, 16 + 8 * seg, 0, seg * 2, 2, 0) + struct.pack(">HH", 2, 0) + struct.pack(
        ">HH", 0x41, 0xFFFF) + b"\0\0" + struct.pack(">HH", 0x41, 0xFFFF) + struct.pack(">hh", -0x40, 1) + \
        struct.pack(">HH", 0, 0)
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + fmt4
    tables = {"head": head, "maxp": maxp, "hhea": hhea, "hmtx": hmtx, "loca": loca, "glyf": glyf, "cmap": cmap,
              "cvt ": b"\0\1\0\2", "fpgm": b"\xb0\x01", "prep": b"\xb0\x02"}
    font = sfnt(tables)
    put(folder, "simple", font)
    put(folder, "collection", struct.pack(">4sIII", b"ttcf", 0x00010000, 1, 16) + font[:12] +
        font[12:])


def escape_seeds(folder):
    def call(pick, payload=b"", out=0):
        return bytes([pick]) + struct.pack("<H", len(payload)) + bytes([out]) + payload
    put(folder, "job_texts", b"\x00" + call(7, b"Job name\0") + call(8, b"C:\\out\\x.prn\0") + call(0, b"\x13\x00", 1))
    put(folder, "raster", b"\x01" + call(9, b"\x01\x00\x00\x00" * 8, 8) + call(10, b"\xff" * 40, 2) +
        call(0xff, b"", 0))
    put(folder, "draw", b"\x02" + call(0x87, b"abc") + call(0x90, b"\0" * 300, 4))


def option_reply_seeds(folder):
    def reply(line, body):
        return line + b"\r\n" + body + b"\f"
    answers = [(b"@PJL DINQUIRE INTRAY3SIZE", b"LETTER\r\n"), (b"@PJL DINQUIRE INTRAY5SIZE", b"?\r\n"),
               (b"@PJL DINQUIRE INTRAY6SIZE", b"A4\r\n"), (b"@PJL DINQUIRE INTRAY7SIZE", b"?\r\n"),
               (b"@PJL DINQUIRE INTRAY4SIZE", b"LETTER\r\n"),
               (b"@PJL INFO QELREVISION", b"CONTROLLER=\"01.00.00\"\r\nDUPLEX=\"01.02.03\"\r\n"),
               (b"@PJL QELEACHINFO OUTBIN", b"OUTBIN=\"STANDARD OPTIONALOUTBIN1\"\r\n"),
               (b"@PJL INFO FILESYS", b"\"HDD0\" 40000000000\r\n"),
               (b"@PJL INFO QELPUNCHUNIT", b"FOURHOLESWEDISH\r\n"),
               (b"@PJL QELEACHINFO MEMORY", b"MEMORY=268435456\r\n"),
               (b"@PJL DINQUIRE QELJOBLIMITATIONMODE", b"TYPE1\r\n")]
    uel = b"\x1b%-12345X"
    put(folder, "all", b"\xff" + uel + b"".join(reply(l, b) for l, b in answers))
    put(folder, "unknown", b"\x21" + b"".join(reply(l, b"?\r\n") for l, _ in answers))
    put(folder, "cut", b"\x60garbage" + b"".join(reply(l, b) for l, b in answers)[:300])
    put(folder, "huge_memory", b"\x00" + reply(b"@PJL QELEACHINFO MEMORY", b"MEMORY=" + b"9" * 300 + b"\r\n") +
        reply(b"@PJL INFO QELPUNCHUNIT", b"TWOHOLE") + b"@PJL DINQUIRE QELJOBLIMITATIONMODE")


def usb_descriptor_seeds(folder):
    device = bytes([18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x02, 0x00, 0x00, 0x01, 1, 2, 3, 1])

    def config(endpoints, total=None):
        d = bytes([9, 2, 0, 0, 1, 1, 0, 0xC0, 1, 9, 4, 0, 0, len(endpoints), 7, 1, 2, 0])
        d += b"".join(bytes([7, 5, a, t, 0x40, 0, 0]) for a, t in endpoints)
        n = len(d) if total is None else total
        return d[:2] + struct.pack("<H", n) + d[4:]
    device_id = b"MFG:Varnoth;CMD:PJL,PCLXL,POSTSCRIPT;MDL:QX-C3500;"
    put(folder, "pipes", bytes([9, 18, 64, 255]) + MARK + device + MARK + config([(0x81, 2), (0x02, 2)]) + MARK +
        struct.pack(">H", len(device_id) + 2) + device_id)
    put(folder, "overlong", bytes([8, 0, 1, 9]) + MARK + device[:7] + MARK +
        config([(0x83, 3), (0x01, 2)], total=0xFFFF)[:23] + MARK + struct.pack(">H", 0x7FFF) + b"MFG:X;")
    put(folder, "short_fields", bytes([2, 3]) + MARK + MARK + bytes([9, 2, 20, 0, 1, 1, 0, 0xC0, 1, 0, 4, 5, 5, 1]) +
        MARK + b"\x00")


def ppd_seeds(folder):
    keywords = b"QEOptionDuplex\0True\0\nQEOptionTray\0" + b"2\0\nQEHDD\0False\0\n\0\0"
    put(folder, "fixture", data_file("QXPS3500.PPD") + MARK + keywords)
    put(folder, "odd", b"*PPD-Adobe: \"4.3\"\n*OpenGroup: InstallableOptions\n*OpenUI *Opt/Option: Boolean\n"
        b"*DefaultOpt: Missing\n*Opt True/Yes: \"\"\n*CloseUI: *Opt\n*CloseGroup: InstallableOptions\n"
        b"*OpenUI *PageSize: PickOne\n*OrderDependency: x AnySetup\n*PageSize A4/A4: \"<</PageSize [595 842]>>\n"
        b"setpagedevice\"\n*End\n*PaperDimension A4: \"595 842\"\n*CloseUI: *PageSize\n"
        b"*UIConstraints: *Opt *PageSize\n*NonUIConstraints: *Opt True\n*Unended: \"" + b"x\n" * 50 + MARK +
        b"kw\0opt\0\nno line end\0x")


def ps_ui_values_seeds(folder):
    ini = (b"[Watermark]\r\nW001=72,0,45,0,0,12632256,CONFIDENTIAL\\, do not copy,Helvetica,700,1,0,3,2,1,0,2\r\n"
           b"W002=900,-3,400,5000,-5000,0xFF,,Times-Roman;,x\r\n"
           b"[OverlaySetting]\r\nOverlay_Num=2\r\nHistory_Num=1\r\nHistory 0=FORM1\r\n"
           b"[Overlay_Info 0]\r\nOverlay_Name=Letterhead\r\nPageMode=4\r\nCustomPage=1,3-5,9-\r\n"
           b"Form_Num=2\r\nForm_Name 0=FORM1\r\nForm_Name 1=FORM2\r\n"
           b"[Overlay_Info 1]\r\nOverlay_Name=\"quoted\"\r\nPageMode=9\r\nForm_Num=7\r\n")
    keywords = (b"QEOptionMPF\0False\0\nQEOptionDuplex\0False\0\nQEFinisher\0False\0\nQEPunchUnit\0None\0\n"
                b"QEJobLimit\0False\0\nQEOptionTray\0" + b"0\0\nQEHDD\0False\0\nInstalledMemory\0" + b"256MB\0\n\0\0")
    options = struct.pack("<BIBBBB", 0x7F, 512, 1, 4, 1, 0) + b"3"
    put(folder, "plugin_ini", ini + MARK + b"48,1,-30,10,20,255,WATER\\\\MARK,Courier,400,0,0,6,3,0,1,0" + MARK +
        b"Mincho,MS-Mincho,1,2,0x4A50;1-,003,12345,0F1e8Z" + MARK + keywords + MARK + options)
    put(folder, "deep_quotes", b"[OverlaySetting]\r\nOverlay_Num=1\r\nHistory_Num=1\r\nHistory 0='\"\"'x'\"\"'\r\n"
        b"[Overlay_Info 0]\r\nOverlay_Name=\"'\"' x '\"'\"\r\nCustomPage=' 1 '\r\nForm_Num=1\r\nForm_Name 0=\"\"\"\"F\"\"\"\"\r\n")
    put(folder, "cut_keyword", MARK + b"1;2;3" + MARK + b"00ff10" + MARK + b"QEOptionTray\0" + b"1" * 300 + MARK +
        struct.pack("<BIBBBB", 8, 0, 0, 0, 0, 1))


def ps_render_seeds(folder):
    dm = bytearray(3880)
    struct.pack_into("<III", dm, 0, 3880, 0x32303030, 1)
    dm[16:16 + 12] = "Quarterly\"".encode("utf-16-le")[:12]
    dm[50:58] = "1234".encode("utf-16-le")
    struct.pack_into("<I", dm, 68, 1)
    struct.pack_into("<4H", dm, 72, 0, 3, 255, 300)
    struct.pack_into("<H", dm, 88, 4)
    dm[90:94] = b"\x00\x40\x80\xff"
    struct.pack_into("<H", dm, 343, 300)
    struct.pack_into("<I", dm, 600, 0x10105)
    struct.pack_into("<IIhxxiiI", dm, 608, 72, 0, -135, 100, -200, 0x0000FF)
    dm[894:894 + 18] = "Helvetica".encode("utf-16-le")
    struct.pack_into("<IBBHHHBxH", dm, 960, 700, 1, 0, 3, 1, 0, 1, 2)
    dm[976:991] = b"1.00 0.50 0.00\0"
    struct.pack_into("<HB", dm, 2558, 2, 4)
    struct.pack_into("<IBB", dm, 2564, 9, 1, 2)
    dm[2570:2570 + 22] = "SECRET (copy)".encode("utf-16-le")[:22]
    ini = (b"[Overlay_Info 0]\r\nForm_Num=2\r\nForm_Name 0=LETTER/HEAD\r\nForm_Name 1=FORM[2]\r\nPageMode=4\r\n"
           b"CustomPage=1,3-5,7-,12345,-2\r\n[Overlay_Info 3]\r\nForm_Num=9\r\nPageMode=-1\r\n")
    put(folder, "watermark", b"\x0a" + bytes(dm) + MARK + b"(%1!S!) %2!d! /%2!S! %3 %4 %5!d! %6 %7 %8!d! %9!x!%%%" +
        MARK + ini + MARK + b"1,2-3,4-,x,00001")
    put(folder, "foreign", b"\x01" + bytes(dm[:200]) + MARK + b"%1" + MARK + MARK + b"")


def ini_stores_seeds(folder):
    put(folder, "stores", b"[Defined Overlay]\r\n1=Letterhead!1,2!4!1,3-5\r\n4=Invoice!3!0!\r\n3=bad id!1!1!\r\n"
        b"4=duplicate!2!2!\r\n8=Short\r\n"
        b"[Watermark]\r\nW0000100=72,45,12632256,10,-20,700,1,0,Arial,,CONFIDENTIAL,,,3,2,0\r\n"
        b"W0000007=900,-300,-1,5000,-5000,400,0,128,Times New Roman,,DRAFT,,,9,7,4096\r\n"
        b"[Custom Colors]\r\nColor0=255,0,0\r\nColor1=300,-1\r\nColor2=\r\n")
    put(folder, "quotes", b"[Defined Overlay]\r\n2=\"\"x!1!0!y\"\"\r\n[Watermark]\r\nW1=\"\r\n")
    put(folder, "quoted_blank", b"[Defined Overlay]\r\n2=\"\"x!1!0!y \"\"\r\n")
    put(folder, "deep_quotes", b"[Defined Overlay]\r\n2='\"\"\" x!1!0!y \"\"\"'\r\n4=\t'a!1!0!b' \r\n")


def setup_ini_seeds(folder):
    put(folder, "medium", data_file("setup/setup.ini"))
    put(folder, "odd", b"[Language]\r\nL1=XYZ\r\nL2=enu\r\n[OS]\r\nO1=Win95\r\n[Model]\r\nM1=NA\r\nM2=Two\r\n"
        b"[Product]\r\nType=-2147483649\r\nNoLicense=1\r\n[ENU.M2]\r\nTab1=2001;0;;;;O9\r\n"
        b"Tab1Item1=70000;1;x;;-5\r\nTab1Item2=;;;;;\r\nTab2=NA\r\n[Default.M2]\r\nPanelDown=x\r\n"
        b"[String]\r\nTitle.L2=%1 %2 %3 %12 %")


if __name__ == "__main__":
    resource_seeds("platform/fuzz/corpus/resource_fuzz")
    profile_seeds("platform/fuzz/corpus/profile_fuzz")
    crypto_seeds("secure/fuzz/corpus/crypto_setting_fuzz")
    jobinfo_seeds("jobinfo/fuzz/corpus/jobinfo_text_fuzz")
    writeport_seeds("langmon/fuzz/corpus/writeport_fuzz")
    devmode_seeds("core/fuzz/corpus/devmode_fuzz")
    model_data_seeds("core/fuzz/corpus/model_data_fuzz")
    cache_seeds("core/fuzz/corpus/cache_fuzz")
    capfile_seeds("core/fuzz/corpus/capfile_ini_fuzz")
    truetype_seeds("render/fuzz/corpus/truetype_fuzz")
    escape_seeds("render/fuzz/corpus/escape_fuzz")
    option_reply_seeds("usb/fuzz/corpus/option_reply_fuzz")
    usb_descriptor_seeds("usb/fuzz/corpus/usb_descriptor_fuzz")
    ppd_seeds("platform/pshost/fuzz/corpus/ppd_fuzz")
    ps_ui_values_seeds("psplugin/fuzz/corpus/ps_ui_values_fuzz")
    ps_render_seeds("psplugin/fuzz/corpus/ps_render_fuzz")
    ini_stores_seeds("ui/fuzz/corpus/ini_stores_fuzz")
    setup_ini_seeds("setup/fuzz/corpus/setup_ini_fuzz")
