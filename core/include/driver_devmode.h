// DriverDevMode: the driver's settings record, the public DEVMODEW followed
// by the driver-private part. Stored by the spooler, passed by applications
// and copied by the rendering library, so every offset is fixed. The field
// comments give each field's offset in the private part (+n).
#pragma once
#include <cstddef>
#include "winapi.h"

namespace qxpt {

constexpr WORD kDevModeSpecVersion = 0x401;
constexpr WORD kDevModeDriverVersion = 0x500;
constexpr WORD kDevModePrivateSize = 3832;

struct DevModePrivate {
  INT pageLayoutMode; // +0 page layout mode: 0 normal or N-up, 1 booklet, 2 poster
  INT pagesPerSheet; // +4 pages per sheet: 1, 2, 4, 6, 8, 9 or 16
  INT nupGridFirst; // +8 N-up grid, first dimension: 1, 1, 2, 2, 2, 3, 4 for the seven N-up choices (the
                    // smaller one); the renderer's columns, the pages' rows of a portrait document
  INT nupGridSecond; // +12 N-up grid, second dimension: 1, 2, 2, 3, 4, 3, 4
  DWORD nupPageOrder; // +16 N-up page order: bits 0-3 one-hot portrait order 0-3 (1, 2, 4, 8), ...
  INT pageBorderKind; // +20 page border kind
  INT nupChoice; // +24 N-up choice 0-6 (0 one page
  DWORD longPaperFlags; // +28 bit 0: the selected paper is a long paper (paper id 278 or 617-655)
  INT bookletSignature; // +32 booklet signature
  DWORD bookletNupFlags; // +36 booklet/N-up flags: bit 1 right-to-left (UDRightToLeft), bit 5 ...
  INT customSizeWorking; // +40 custom-size working value of the custom paper dialog
  INT bookletPageCount; // +44 booklet page count (low 16 bits
  INT fitToPaperOutput; // +48 output paper of fit-to-paper (a paper id)
  DWORD fitToPaperFlags; // +52 bit 0 fit to paper
  SHORT fitToPaperWidth; // +56 width of the fit-to-paper output paper, 0.1 mm
  SHORT fitToPaperLength; // +58 length of the fit-to-paper output paper, 0.1 mm
  BYTE reserved60[8]; // +60 reserved
  INT posterSheetCount; // +68 poster sheet count: 2, 4, 9, or -1 for custom tiling
  INT customTilingColumns; // +72 custom tiling columns
  INT customTilingRows; // +76 custom tiling rows
  DWORD posterFlags; // +80 poster flags: bit 0 automatic direction (UDDirectionAuto), bit 1 ...
  DWORD registrationColour; // +84 registration-mark colour, 0x00BBGGRR
  INT overlapWidth; // +88 overlap width
  INT posterEnlargement; // +92 poster enlargement choice 0-3 (gives +68: 0 two, 1 four, 2 nine, 3 ...
  INT reserved96; // +96 reserved
  BYTE reserved100[80]; // +100 reserved
  INT dontJournal; // +180 flag 0/1
  WORD stampFlags; // +184 job-information stamp flags: bit 0 stamp on, bit 1 protection mode ...
  SHORT copiesSetDefaults; // +186 copies as set in the defaults
  INT jobPageCount; // +188 page count of the job for manual duplex (read by the renderer and ...
  SHORT manualDuplex; // +192 manual duplex, duplex without a duplex unit (0/1)
  SHORT outputBinCopy; // +194 copy of the output bin (+708)
  BYTE reserved196[4]; // +196 reserved
  WORD halftoneSelectionWord; // +200 halftone selection word: the high byte (0-5, or 0xFD-0xFF) and the ...
  SHORT darkness; // +202 darkness, -50..50
  WORD bandOrderWord; // +204 band-order word: bit 0 reverses the band order down a portrait ...
  SHORT rasterSetting; // +206 raster setting handed to the raster stage (low byte, 0-5)
  SHORT zero208; // +208 always 0
  WORD colourPrintingRequested; // +210 colour printing requested (bits 0-1)
  SHORT contrast; // +212 contrast, -50..50
  SHORT value214; // +214 value 0-2, carried
  SHORT customPaperWidth; // +216 custom paper width, 0.1 mm
  SHORT customPaperLength; // +218 custom paper length, 0.1 mm
  SHORT zoomChoice; // +220 zoom choice: -1 none (dmScale as given), 0-5 index into {100, 141, ...
  SHORT reserved222; // +222 reserved
  SHORT value224; // +224 value 0-5, carried
  SHORT value226; // +226 value 0-4 in use, carried: equal to +246, doubled at 1200 dpi when ...
  SHORT one228; // +228 always 1
  SHORT customSizeEnvelope; // +230 the custom size is an envelope (0/1): the renderer maps papers 256 ...
  SHORT lowResFlag; // +232 flag 0/1, only below 600 dpi, carried
  SHORT value234; // +234 value 0-2, carried
  SHORT rasterDensity; // +236 raster density, 0-4
  SHORT mediaTypeCode; // +238 media type code
  SHORT flag240; // +240 flag 0/1, carried
  WORD value242; // +242 value, carried: low byte 0-3, bit 8 kept
  SHORT reserved244; // +244 reserved
  SHORT value246; // +246 base value of +226, carried
  SHORT zero248; // +248 always 0
  SHORT tonerSave; // +250 toner save: 0 off, 1 on, 2 light
  WORD watermarkFlagWord; // +252 watermark flag word: bit 0 draw the watermark or stamp at page ...
  WCHAR watermarkName[20]; // +254 text (name) of the selected watermark, NUL-terminated
  WCHAR stampText[64]; // +294 job-information stamp text (user, document, date, time), built at ...
  WCHAR stampFontFace[32]; // +422 stamp/watermark font face
  WCHAR stampFontFace2[32]; // +486 second font name of the stamp block
  SHORT stampFontSize; // +550 stamp/watermark font size (UDwFontSize in fixed-watermark mode)
  SHORT stampAngle; // +552 angle
  BYTE reserved554[2]; // +554 reserved
  DWORD stampColour; // +556 colour
  SHORT stampXOffset; // +560 x offset
  SHORT stampYOffset; // +562 y offset
  SHORT stampItalic; // +564 italic flag
  BYTE reserved566[2]; // +566 reserved
  INT stampWeight; // +568 font weight
  SHORT stampCharSet; // +572 character set
  SHORT value574; // +574 value 0-3, carried
  SHORT imageOffsetX; // +576 image offset X, 0-300
  SHORT imageOffsetY; // +578 image offset Y, 0-300
  SHORT automaticTraySelection; // +580 automatic tray selection (0/1)
  SHORT reserved582; // +582 reserved
  SHORT landscapeDirectionFlag; // +584 landscape direction flag (0/1), the inverse of UDLandDirect
  SHORT one586; // +586 always 1
  SHORT reserved588; // +588 reserved
  SHORT outputMode; // +590 output mode: 0 vector (PCL5c and HP-GL/2), 1 raster
  SHORT truetypeFontSubstitutionActive; // +592 TrueType font substitution active (0/1)
  SHORT outputModeChoiceModel; // +594 output-mode choice of the model: 0 keeps the output mode at vector ...
  WCHAR modelName[32]; // +596 model name (the printer driver's name), at most 31 characters, ...
  INT memoryFigurePage; // +660 memory figure of the page
  SHORT backSideFirst; // +664 bit 0: the first page is printed on the back side of the sheet ...
  SHORT bindingEdgeUse; // +666 binding edge in use: +670 in booklet mode, else +668
  SHORT bindingEdgeWordNup; // +668 binding edge word for N-up and normal layout
  SHORT bindingEdgeWordBooklets; // +670 binding edge word for booklets
  SHORT bindingWidthUse; // +672 binding width in use, 0.1 mm: +676 in booklet mode, else +674 ...
  SHORT bindingWidthNupNormal; // +674 binding width for N-up and normal layout, 0-300 (0.1 mm)
  SHORT bindingWidthBooklets; // +676 binding width for booklets, 0-300 (0.1 mm)
  SHORT colourPrintingOn; // +678 colour printing on (1) or off (0)
  SHORT trueBlackFlag; // +680 true-black flag (0/1)
  SHORT colourImageSmoothing; // +682 colour image smoothing
  SHORT one684; // +684 always 1
  SHORT halftone; // +686 halftone, 0-2
  SHORT colourTabMode; // +688 colour tab mode 0-2
  SHORT colourAdjustmentKind; // +690 colour adjustment kind, 0-3 (1 colour-matching tables beside the ...
  SHORT colourAdjustmentOption; // +692 colour adjustment option, 0-5
  SHORT colourMatchingSettingsSection; // +694 colour-matching settings section: 1 gamma, 0 colour
  SHORT colourMatchingSettingNumber; // +696 colour-matching setting number, 0-100
  SHORT colourDarkness; // +698 colour darkness, -100..100
  SHORT colourContrast; // +700 colour contrast, -100..100
  SHORT rendererScaling; // +702 renderer scaling (0/1): with dmScale below 100 the renderer prints ...
  SHORT printFile; // +704 print to file: 1 asks for a file name at the first page unless the ...
  SHORT jobType; // +706 job type: 0 normal, 1 proof, 2 secure
  SHORT outputBin; // +708 output bin: 0 upper, 1 lower, 17 and 18 the optional (finisher) bins
  WORD installedOptions; // +710 installed options: bit 0 finisher, bit 1 hard disk, bit 2 ...
  SHORT printQualityShown; // +712 print-quality choice shown to the user: a resolution slot -1..-4 ...
  WORD sourceOption; // +714 source option (bits 0x107 valid)
  SHORT monochromeKind; // +716 monochrome kind, 0-4
  BYTE reserved718[2]; // +718 reserved
  INT jobNumberEnteredPrint; // +720 job number entered at print time (four digits)
  WCHAR jobNameEnteredPrint[20]; // +724 job name entered at print time (1-16 characters)
  WCHAR jobNameSavedFirst[20]; // +764 job name saved by the first print-time prompt
  DWORD printTimePrompt; // +804 print-time job prompt word: bit 0 ask for job name and number at ...
  SHORT screenValue; // +808 screen value: nonzero selects the fine screen (also shown in the ...
  SHORT blackGenerationMode; // +810 black-generation mode
  DWORD idsSelectedOverlays[4]; // +812 ids of the selected overlays, 0 ends the list (sent at the first page)
  SHORT overlayMode; // +828 overlay mode, 0-2
  SHORT sendColourSampleData; // +830 send the colour-sample data files at the first page when colour ...
  SHORT collateDriver; // +832 collate in the driver (0/1)
  SHORT colourProcessMode; // +834 colour process mode, 0-3
  SHORT imageThinOutPercentage; // +836 image thin-out percentage, 33-100
  SHORT portraitDirectionFlag; // +838 portrait direction flag (0/1)
  WORD detailFlags; // +840 detail flags: bit 0 driver expansion (UDfDriverExpand), bit 1 the ...
  WORD blackFinishFlagWord; // +842 black-finish flag word: bits 0-2 one-hot black finish 0/1/2 (only ...
  SHORT advancedNumber; // +844 number 0-999 entered in the spin field of the AdvancedDlgProc ...
  WORD overprint; // +846 overprint, 0-3
  DWORD finishingWord; // +848 finishing word (invalid when any bit of 0xFF88E80E is set)
  SHORT verInitData2; // +852 version stamp: [VERSION] Ver of the common paper data file ...
  SHORT verInitData3; // +854 version stamp: Ver of the factory list file (InitDataFile3)
  SHORT verDefaultFile; // +856 version stamp: Ver of the model's DefaultFile
  SHORT verCustomFile; // +858 version stamp: Ver of the model's CustomFile
  SHORT stampZero1; // +860 written 0 with the stamps
  SHORT stampZero2; // +862 written 0 with the stamps
  SHORT coverPagePrinting; // +864 cover page printing
  SHORT binIdCoverPage; // +866 bin id of the cover page source
  SHORT coverPaperMediaType; // +868 cover paper media type code (the constraint checker treats it as ...
  SHORT interleaveTransparenciesWithSheets; // +870 interleave transparencies with sheets (0/1)
  SHORT sourceInterleafSheets; // +872 source of the interleaf sheets
  SHORT multiPurposeTrayManual; // +874 multi-purpose tray is manual feed
  SHORT documentContentsOption; // +876 document-contents option (printer data EnvDocContents)
  SHORT environmentWarningDisplay; // +878 environment warning display (printer data EnvWarningDisplay)
  SHORT freeResourceThresholds[6]; // +880 free-resource thresholds, general then desktop-publishing use: ...
  SHORT driverSettingChoice; // +892 driver-setting choice: 0 defaults, 1 current settings, 2 and above ...
  WCHAR displayNameChosenDriver[32]; // +894 display name of the chosen driver setting
  SHORT numberSavedDriverSettings; // +958 number of saved driver settings
  SHORT savedSetCarriesPaper; // +960 a saved set also carries paper and source settings
  SHORT environmentCheckEnabled; // +962 environment check enabled
  BYTE colourMatchingBlock1[256]; // +964 colour-matching block 1: data bytes followed by their check byte ...
  SHORT colourBlock1Length; // +1220 number of data bytes in block 1 (0 = none)
  BYTE colourMatchingBlock2[256]; // +1222 colour-matching block 2 (as block 1)
  SHORT colourBlock2Length; // +1478 number of data bytes in block 2
  WORD paperCheckFlags; // +1480 bit 0 paper size check (UDsizechk), bit 1 long-edge binding ...
  BYTE reserved1482[2]; // +1482 reserved
  DWORD noticeSuppression; // +1484 notice suppression bits of the JobOptionDlgProc page, ...
  SHORT jobCompressionClass; // +1488 job compression class: low byte of the capability file's ...
  SHORT secondCompressionValue; // +1490 second compression value: next byte of Compression, 0-9
  SHORT envelopeFeed; // +1492 envelope feed value of envelope-mode models: bit 1 set with ...
  BYTE reserved1494[2]; // +1494 reserved
  SHORT watermarkPosition; // +1496 watermark position: 0 top left, 1 top centre, 2 top right, 3 ...
  SHORT watermarkFrame; // +1498 watermark frame: 0 none, 1 circle, 2 rectangle, 3 double ...
  SHORT cmyDensity; // +1500 CMY density: 0, 16, 17 (enable) or 18 (disable)
  SHORT longPaperCut; // +1502 long paper: cut
  SHORT longPaperWidth; // +1504 long paper width, 0.1 mm
  SHORT longPaperLength; // +1506 long paper length, 0.1 mm
  SHORT longPaperPrintMode; // +1508 long paper print mode
  SHORT longPaperAdjustmentMode; // +1510 long paper adjustment mode
  INT longPaperStartPosition; // +1512 long paper start position, 1/600 inch
  INT longPaperCutLength; // +1516 long paper cut length, 1/600 inch
  SHORT longPaperMargin; // +1520 long paper margin (page-end white margin), 1/600 inch
  BYTE colourMatchingChoices[7]; // +1522 colour-matching choices: colour mode, RGB input profile, CMYK ...
  BYTE colourMatchingBlackText; // +1529 colour-matching black for text and graphics
  BYTE punchUnit; // +1530 punch unit
  BYTE finishingPosition; // +1531 finishing position
  BYTE staplePosition; // +1532 staple position
  BYTE punchHoles; // +1533 punch holes
  WCHAR jobInformationText1[128]; // +1534 job-information text 1 (at most 127 characters)
  WCHAR jobInformationText2[32]; // +1790 job-information text 2 (at most 31 characters)
  WCHAR jobInformationText3[32]; // +1854 job-information text 3 (at most 31 characters)
  WCHAR jobInformationText4[128]; // +1918 job-information text 4 (at most 127 characters)
  SHORT unitCustomSizesShown; // +2174 unit of custom sizes shown to the user
  SHORT printerChosenQuality; // +2176 quality chosen by the printer (0/1)
  BYTE reserved2178[2]; // +2178 reserved
  SHORT valueCodeOn; // +2180 value code on
  SHORT valueCodeDelete; // +2182 value code: delete
  SHORT valueCodeCustom[3]; // +2184 value code: custom values 1-3
  SHORT valueCodeDensity; // +2190 value code: density
  SHORT valueCodeRegions; // +2192 value code: regions
  CHAR printTimeAccessCode[20]; // +2194 print-time access code in its encoded 20-character form
  BYTE reserved2214[12]; // +2214 reserved
  SHORT valueCodeOffLevel; // +2226 value code: off level
  SHORT valueCodeLiteDialog; // +2228 value code: light dialog
  SHORT valueCodeAccess; // +2230 value code: access
  SHORT valueCodeDialogType; // +2232 value code: dialog type (3200 or 3300 dialog)
  SHORT printTimeConfirmed; // +2234 set to 1 when a print-time confirmation or code dialog was ...
  WCHAR valueCodeAccessText[16]; // +2236 value-code access text as entered in the value-code access dialog ...
  WORD jobInformationStampItems; // +2268 job-information stamp items: bit 0 user name, bit 1 document name, ...
  SHORT superColourSetting; // +2270 super colour setting
  SHORT one2272; // +2272 always 1
  SHORT colourDensity; // +2274 colour density
  INT fontAliasingDisabled; // +2276 font aliasing disabled
  SHORT automaticColourBlackMode; // +2280 automatic colour/black mode 0-3
  SHORT patternSize; // +2282 pattern size
  SHORT monochromeSetUpPrompt; // +2284 monochrome set-up prompt
  SHORT monochromeKindKept; // +2286 monochrome kind kept while colour is on (restored into +716)
  SHORT colourTabModeKept; // +2288 colour tab mode kept (restored into +688)
  SHORT maximumNumberCustomSizes; // +2290 maximum number of custom sizes
  SHORT automaticBlackFlag; // +2292 automatic black flag
  SHORT useWindowsLogonName; // +2294 use the Windows logon name as the authentication user name
  WCHAR authUserName[256]; // +2296 user name for user authentication (at most 64 characters are entered)
  BYTE authPassword[512]; // +2808 authentication password, held protected for the current Windows ...
  SHORT authenticateGuest; // +3320 authenticate as guest (also set to 1 at the first page when the ...
  SHORT keepUserInformation; // +3322 keep the user information
  SHORT noDnsDomain; // +3324 1 when the system reports no DNS domain for the user, else 0 (set ...
  WCHAR printingApplicationName[64]; // +3326 printing application's name kept for RAW jobs and Internet ports, ...
  SHORT trapping; // +3454 trapping: 0 off, 1 narrow, 2 wide
  SHORT keptLongPaperCut; // +3456 long paper defaults kept: cut
  SHORT keptPrintMode; // +3458 kept print mode
  SHORT keptAdjustmentMode; // +3460 kept adjustment mode
  BYTE reserved3462[2]; // +3462 reserved
  INT keptStartPosition; // +3464 kept start position
  INT keptCutLength; // +3468 kept cut length
  SHORT keptMargin; // +3472 kept margin
  INT startPositionInch; // +3476 start position in 0.001 inch: (start x 10000 + 3000) / 6000
  INT cutLengthInch; // +3480 cut length in 0.001 inch, same rule
  SHORT marginInch; // +3484 margin in 0.001 inch: (margin x 10 + 3) / 6
  SHORT longPaperWidthInch; // +3486 long paper width in 0.001 inch: (width x 1000 + 127) / 254
  SHORT longPaperLengthInch; // +3488 long paper length in 0.001 inch, same rule
  SHORT keptLongPaperWidth; // +3490 kept long paper width, 0.001 inch (copied from +3486 by the ...
  SHORT keptLongPaperLength; // +3492 kept long paper length, 0.001 inch (read by the job header as the ...
  SHORT cutOnFly; // +3494 cut on the fly (cut every N pages)
  SHORT keptCutOnFly; // +3496 kept cut on the fly (cut every N pages)
  SHORT printRegionLimitOff; // +3498 print-region limit off
  SHORT fixedWatermark; // +3500 fixed watermark
  BYTE reserved3502[2]; // +3502 reserved
  DWORD userAuthBlock; // +3504 user-authentication block of the outside user-authentication ...
  CHAR accountText[257]; // +3508 account text of that block (8-bit, NUL-terminated)
  CHAR passwordText[67]; // +3765 password text of that block, in the form the outside library ...
};
static_assert(sizeof(DevModePrivate) == kDevModePrivateSize);
#define QX_DMP_AT(field, offset) static_assert(offsetof(DevModePrivate, field) == (offset))
QX_DMP_AT(pageLayoutMode, 0);
QX_DMP_AT(pagesPerSheet, 4);
QX_DMP_AT(nupGridFirst, 8);
QX_DMP_AT(nupGridSecond, 12);
QX_DMP_AT(nupPageOrder, 16);
QX_DMP_AT(pageBorderKind, 20);
QX_DMP_AT(nupChoice, 24);
QX_DMP_AT(longPaperFlags, 28);
QX_DMP_AT(bookletSignature, 32);
QX_DMP_AT(bookletNupFlags, 36);
QX_DMP_AT(customSizeWorking, 40);
QX_DMP_AT(bookletPageCount, 44);
QX_DMP_AT(fitToPaperOutput, 48);
QX_DMP_AT(fitToPaperFlags, 52);
QX_DMP_AT(fitToPaperWidth, 56);
QX_DMP_AT(fitToPaperLength, 58);
QX_DMP_AT(reserved60, 60);
QX_DMP_AT(posterSheetCount, 68);
QX_DMP_AT(customTilingColumns, 72);
QX_DMP_AT(customTilingRows, 76);
QX_DMP_AT(posterFlags, 80);
QX_DMP_AT(registrationColour, 84);
QX_DMP_AT(overlapWidth, 88);
QX_DMP_AT(posterEnlargement, 92);
QX_DMP_AT(reserved96, 96);
QX_DMP_AT(reserved100, 100);
QX_DMP_AT(dontJournal, 180);
QX_DMP_AT(stampFlags, 184);
QX_DMP_AT(copiesSetDefaults, 186);
QX_DMP_AT(jobPageCount, 188);
QX_DMP_AT(manualDuplex, 192);
QX_DMP_AT(outputBinCopy, 194);
QX_DMP_AT(reserved196, 196);
QX_DMP_AT(halftoneSelectionWord, 200);
QX_DMP_AT(darkness, 202);
QX_DMP_AT(bandOrderWord, 204);
QX_DMP_AT(rasterSetting, 206);
QX_DMP_AT(zero208, 208);
QX_DMP_AT(colourPrintingRequested, 210);
QX_DMP_AT(contrast, 212);
QX_DMP_AT(value214, 214);
QX_DMP_AT(customPaperWidth, 216);
QX_DMP_AT(customPaperLength, 218);
QX_DMP_AT(zoomChoice, 220);
QX_DMP_AT(reserved222, 222);
QX_DMP_AT(value224, 224);
QX_DMP_AT(value226, 226);
QX_DMP_AT(one228, 228);
QX_DMP_AT(customSizeEnvelope, 230);
QX_DMP_AT(lowResFlag, 232);
QX_DMP_AT(value234, 234);
QX_DMP_AT(rasterDensity, 236);
QX_DMP_AT(mediaTypeCode, 238);
QX_DMP_AT(flag240, 240);
QX_DMP_AT(value242, 242);
QX_DMP_AT(reserved244, 244);
QX_DMP_AT(value246, 246);
QX_DMP_AT(zero248, 248);
QX_DMP_AT(tonerSave, 250);
QX_DMP_AT(watermarkFlagWord, 252);
QX_DMP_AT(watermarkName, 254);
QX_DMP_AT(stampText, 294);
QX_DMP_AT(stampFontFace, 422);
QX_DMP_AT(stampFontFace2, 486);
QX_DMP_AT(stampFontSize, 550);
QX_DMP_AT(stampAngle, 552);
QX_DMP_AT(reserved554, 554);
QX_DMP_AT(stampColour, 556);
QX_DMP_AT(stampXOffset, 560);
QX_DMP_AT(stampYOffset, 562);
QX_DMP_AT(stampItalic, 564);
QX_DMP_AT(reserved566, 566);
QX_DMP_AT(stampWeight, 568);
QX_DMP_AT(stampCharSet, 572);
QX_DMP_AT(value574, 574);
QX_DMP_AT(imageOffsetX, 576);
QX_DMP_AT(imageOffsetY, 578);
QX_DMP_AT(automaticTraySelection, 580);
QX_DMP_AT(reserved582, 582);
QX_DMP_AT(landscapeDirectionFlag, 584);
QX_DMP_AT(one586, 586);
QX_DMP_AT(reserved588, 588);
QX_DMP_AT(outputMode, 590);
QX_DMP_AT(truetypeFontSubstitutionActive, 592);
QX_DMP_AT(outputModeChoiceModel, 594);
QX_DMP_AT(modelName, 596);
QX_DMP_AT(memoryFigurePage, 660);
QX_DMP_AT(backSideFirst, 664);
QX_DMP_AT(bindingEdgeUse, 666);
QX_DMP_AT(bindingEdgeWordNup, 668);
QX_DMP_AT(bindingEdgeWordBooklets, 670);
QX_DMP_AT(bindingWidthUse, 672);
QX_DMP_AT(bindingWidthNupNormal, 674);
QX_DMP_AT(bindingWidthBooklets, 676);
QX_DMP_AT(colourPrintingOn, 678);
QX_DMP_AT(trueBlackFlag, 680);
QX_DMP_AT(colourImageSmoothing, 682);
QX_DMP_AT(one684, 684);
QX_DMP_AT(halftone, 686);
QX_DMP_AT(colourTabMode, 688);
QX_DMP_AT(colourAdjustmentKind, 690);
QX_DMP_AT(colourAdjustmentOption, 692);
QX_DMP_AT(colourMatchingSettingsSection, 694);
QX_DMP_AT(colourMatchingSettingNumber, 696);
QX_DMP_AT(colourDarkness, 698);
QX_DMP_AT(colourContrast, 700);
QX_DMP_AT(rendererScaling, 702);
QX_DMP_AT(printFile, 704);
QX_DMP_AT(jobType, 706);
QX_DMP_AT(outputBin, 708);
QX_DMP_AT(installedOptions, 710);
QX_DMP_AT(printQualityShown, 712);
QX_DMP_AT(sourceOption, 714);
QX_DMP_AT(monochromeKind, 716);
QX_DMP_AT(reserved718, 718);
QX_DMP_AT(jobNumberEnteredPrint, 720);
QX_DMP_AT(jobNameEnteredPrint, 724);
QX_DMP_AT(jobNameSavedFirst, 764);
QX_DMP_AT(printTimePrompt, 804);
QX_DMP_AT(screenValue, 808);
QX_DMP_AT(blackGenerationMode, 810);
QX_DMP_AT(idsSelectedOverlays, 812);
QX_DMP_AT(overlayMode, 828);
QX_DMP_AT(sendColourSampleData, 830);
QX_DMP_AT(collateDriver, 832);
QX_DMP_AT(colourProcessMode, 834);
QX_DMP_AT(imageThinOutPercentage, 836);
QX_DMP_AT(portraitDirectionFlag, 838);
QX_DMP_AT(detailFlags, 840);
QX_DMP_AT(blackFinishFlagWord, 842);
QX_DMP_AT(advancedNumber, 844);
QX_DMP_AT(overprint, 846);
QX_DMP_AT(finishingWord, 848);
QX_DMP_AT(verInitData2, 852);
QX_DMP_AT(verInitData3, 854);
QX_DMP_AT(verDefaultFile, 856);
QX_DMP_AT(verCustomFile, 858);
QX_DMP_AT(stampZero1, 860);
QX_DMP_AT(stampZero2, 862);
QX_DMP_AT(coverPagePrinting, 864);
QX_DMP_AT(binIdCoverPage, 866);
QX_DMP_AT(coverPaperMediaType, 868);
QX_DMP_AT(interleaveTransparenciesWithSheets, 870);
QX_DMP_AT(sourceInterleafSheets, 872);
QX_DMP_AT(multiPurposeTrayManual, 874);
QX_DMP_AT(documentContentsOption, 876);
QX_DMP_AT(environmentWarningDisplay, 878);
QX_DMP_AT(freeResourceThresholds, 880);
QX_DMP_AT(driverSettingChoice, 892);
QX_DMP_AT(displayNameChosenDriver, 894);
QX_DMP_AT(numberSavedDriverSettings, 958);
QX_DMP_AT(savedSetCarriesPaper, 960);
QX_DMP_AT(environmentCheckEnabled, 962);
QX_DMP_AT(colourMatchingBlock1, 964);
QX_DMP_AT(colourBlock1Length, 1220);
QX_DMP_AT(colourMatchingBlock2, 1222);
QX_DMP_AT(colourBlock2Length, 1478);
QX_DMP_AT(paperCheckFlags, 1480);
QX_DMP_AT(reserved1482, 1482);
QX_DMP_AT(noticeSuppression, 1484);
QX_DMP_AT(jobCompressionClass, 1488);
QX_DMP_AT(secondCompressionValue, 1490);
QX_DMP_AT(envelopeFeed, 1492);
QX_DMP_AT(reserved1494, 1494);
QX_DMP_AT(watermarkPosition, 1496);
QX_DMP_AT(watermarkFrame, 1498);
QX_DMP_AT(cmyDensity, 1500);
QX_DMP_AT(longPaperCut, 1502);
QX_DMP_AT(longPaperWidth, 1504);
QX_DMP_AT(longPaperLength, 1506);
QX_DMP_AT(longPaperPrintMode, 1508);
QX_DMP_AT(longPaperAdjustmentMode, 1510);
QX_DMP_AT(longPaperStartPosition, 1512);
QX_DMP_AT(longPaperCutLength, 1516);
QX_DMP_AT(longPaperMargin, 1520);
QX_DMP_AT(colourMatchingChoices, 1522);
QX_DMP_AT(colourMatchingBlackText, 1529);
QX_DMP_AT(punchUnit, 1530);
QX_DMP_AT(finishingPosition, 1531);
QX_DMP_AT(staplePosition, 1532);
QX_DMP_AT(punchHoles, 1533);
QX_DMP_AT(jobInformationText1, 1534);
QX_DMP_AT(jobInformationText2, 1790);
QX_DMP_AT(jobInformationText3, 1854);
QX_DMP_AT(jobInformationText4, 1918);
QX_DMP_AT(unitCustomSizesShown, 2174);
QX_DMP_AT(printerChosenQuality, 2176);
QX_DMP_AT(reserved2178, 2178);
QX_DMP_AT(valueCodeOn, 2180);
QX_DMP_AT(valueCodeDelete, 2182);
QX_DMP_AT(valueCodeCustom, 2184);
QX_DMP_AT(valueCodeDensity, 2190);
QX_DMP_AT(valueCodeRegions, 2192);
QX_DMP_AT(printTimeAccessCode, 2194);
QX_DMP_AT(reserved2214, 2214);
QX_DMP_AT(valueCodeOffLevel, 2226);
QX_DMP_AT(valueCodeLiteDialog, 2228);
QX_DMP_AT(valueCodeAccess, 2230);
QX_DMP_AT(valueCodeDialogType, 2232);
QX_DMP_AT(printTimeConfirmed, 2234);
QX_DMP_AT(valueCodeAccessText, 2236);
QX_DMP_AT(jobInformationStampItems, 2268);
QX_DMP_AT(superColourSetting, 2270);
QX_DMP_AT(one2272, 2272);
QX_DMP_AT(colourDensity, 2274);
QX_DMP_AT(fontAliasingDisabled, 2276);
QX_DMP_AT(automaticColourBlackMode, 2280);
QX_DMP_AT(patternSize, 2282);
QX_DMP_AT(monochromeSetUpPrompt, 2284);
QX_DMP_AT(monochromeKindKept, 2286);
QX_DMP_AT(colourTabModeKept, 2288);
QX_DMP_AT(maximumNumberCustomSizes, 2290);
QX_DMP_AT(automaticBlackFlag, 2292);
QX_DMP_AT(useWindowsLogonName, 2294);
QX_DMP_AT(authUserName, 2296);
QX_DMP_AT(authPassword, 2808);
QX_DMP_AT(authenticateGuest, 3320);
QX_DMP_AT(keepUserInformation, 3322);
QX_DMP_AT(noDnsDomain, 3324);
QX_DMP_AT(printingApplicationName, 3326);
QX_DMP_AT(trapping, 3454);
QX_DMP_AT(keptLongPaperCut, 3456);
QX_DMP_AT(keptPrintMode, 3458);
QX_DMP_AT(keptAdjustmentMode, 3460);
QX_DMP_AT(reserved3462, 3462);
QX_DMP_AT(keptStartPosition, 3464);
QX_DMP_AT(keptCutLength, 3468);
QX_DMP_AT(keptMargin, 3472);
QX_DMP_AT(startPositionInch, 3476);
QX_DMP_AT(cutLengthInch, 3480);
QX_DMP_AT(marginInch, 3484);
QX_DMP_AT(longPaperWidthInch, 3486);
QX_DMP_AT(longPaperLengthInch, 3488);
QX_DMP_AT(keptLongPaperWidth, 3490);
QX_DMP_AT(keptLongPaperLength, 3492);
QX_DMP_AT(cutOnFly, 3494);
QX_DMP_AT(keptCutOnFly, 3496);
QX_DMP_AT(printRegionLimitOff, 3498);
QX_DMP_AT(fixedWatermark, 3500);
QX_DMP_AT(reserved3502, 3502);
QX_DMP_AT(userAuthBlock, 3504);
QX_DMP_AT(accountText, 3508);
QX_DMP_AT(passwordText, 3765);
#undef QX_DMP_AT

struct DriverDevMode {
  DEVMODEW pub;
  DevModePrivate priv;
};
static_assert(sizeof(DriverDevMode) == 4052 && offsetof(DriverDevMode, priv) == 220);

} // namespace qxpt
