/*
 * Turns 8x8 blocks of quantized coefficients into pixels or residue bytes, and reads such blocks
 * bit plane by bit plane from a bit stream. The transform functions forward to the routine set
 * that IdctTwins has active; the plain set sends every block through IdctPixels, which
 * dequantizes, transforms columns and then rows, and rounds, before its wrappers store, double or
 * add the bytes. Both readers walk a WorkList whose order fixes the meaning of each next bit, so a
 * change in the order of entries, or one bit read too many, shifts everything after it. They count
 * coefficients in tree order, and kTreeOrderPosition turns that into a place in the block.
 */
#include "format/idct.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "base/cpu_features.h"
#include "format/idct_sse2.h"

// Generated from the level scales, the base matrices and the scale factors
// A(0) = 1, A(k) = sqrt(2) cos(k pi / 16): entry = round(65536 s B / 16 A(r)
// A(c)), plus the listed entries that are one greater. The idct tests
// recompute them.
// clang-format off
const uint32_t DequantIntra[16][64] = {
    {65536, 90901, 85627, 91511, 65536, 61146, 48768, 24862, 124989, 173365, 192998, 160332, 147714, 98203, 67644, 42322, 144495, 200421, 181800, 163616, 139144, 121939, 83993, 42819, 130042, 180374, 169909, 147250, 163757, 128663, 88625, 38536, 118784, 164758, 144495, 130042, 151552, 109419, 75369, 36163, 102983, 129450, 121939, 143800, 119074, 88499, 60959, 30189, 77586, 122988, 115852, 104264, 84236, 66184, 57585, 29357, 51984, 72104, 85638, 74415, 63285, 61265, 42200, 25879},
    {87381, 121201, 114169, 122015, 87381, 81528, 65024, 33149, 166652, 231153, 257331, 213777, 196952, 130938, 90191, 56429, 192661, 267228, 242400, 218154, 185525, 162585, 111991, 57092, 173390, 240499, 226545, 196334, 218343, 171551, 118166, 51382, 158379, 219678, 192661, 173390, 202069, 145892, 100492, 48217, 137310, 172600, 162585, 191733, 158765, 117998, 81278, 40252, 103448, 163984, 154470, 139019, 112315, 88245, 76780, 39142, 69312, 96138, 114185, 99220, 84380, 81687, 56267, 34505},
    {109227, 151502, 142712, 152519, 109227, 101910, 81280, 41436, 208315, 288941, 321663, 267221, 246190, 163672, 112739, 70536, 240826, 334035, 303000, 272693, 231906, 203231, 139988, 71365, 216737, 300623, 283181, 245417, 272929, 214439, 147708, 64227, 197973, 274597, 240826, 216737, 252587, 182365, 125615, 60271, 171638, 215749, 203231, 239667, 198456, 147498, 101598, 50314, 129310, 204980, 193087, 173774, 140393, 110306, 95975, 48928, 86640, 120173, 142731, 124025, 105474, 102109, 70334, 43131},
    {131072, 181802, 171254, 183023, 131072, 122292, 97537, 49724, 249978, 346729, 385996, 320665, 295428, 196406, 135287, 84643, 288991, 400842, 363600, 327231, 278287, 243878, 167986, 85638, 260085, 360748, 339817, 294501, 327514, 257326, 177249, 77073, 237568, 329516, 288991, 260085, 303104, 218838, 150738, 72325, 205965, 258899, 243878, 287600, 238147, 176997, 121918, 60377, 155172, 245976, 231705, 208529, 168472, 132368, 115170, 58713, 103968, 144207, 171277, 148830, 126569, 122530, 84400, 51757},
    {174763, 242403, 228338, 244030, 174763, 163056, 130049, 66298, 333304, 462306, 514661, 427553, 393905, 261875, 180383, 112858, 385321, 534456, 484800, 436309, 371050, 325170, 223981, 114185, 346780, 480997, 453090, 392667, 436686, 343102, 236333, 102763, 316757, 439355, 385321, 346780, 404139, 291784, 200984, 96434, 274620, 345199, 325170, 383467, 317530, 235996, 162557, 80503, 206896, 327969, 308940, 278038, 224630, 176490, 153560, 78284, 138624, 192276, 228369, 198440, 168759, 163374, 112534, 69009},
    {229376, 318154, 299694, 320290, 229376, 214011, 170689, 87016, 437461, 606776, 675493, 561164, 517000, 343711, 236752, 148126, 505734, 701473, 636300, 572655, 487003, 426786, 293975, 149867, 455149, 631309, 594680, 515376, 573150, 450321, 310187, 134877, 415744, 576654, 505734, 455149, 530432, 382967, 263792, 126569, 360439, 453074, 426786, 503300, 416758, 309745, 213356, 105660, 271551, 430459, 405483, 364925, 294826, 231644, 201548, 102748, 181944, 252363, 299735, 260452, 221496, 214428, 147701, 90575},
    {262144, 363604, 342508, 366045, 262144, 244584, 195073, 99447, 499956, 693459, 771992, 641330, 590857, 392813, 270574, 169287, 577982, 801684, 727200, 654463, 556575, 487756, 335972, 171277, 520170, 721496, 679635, 589001, 655029, 514653, 354499, 154145, 475136, 659033, 577982, 520170, 606208, 437676, 301477, 144651, 411930, 517799, 487756, 575200, 476295, 353994, 243835, 120755, 310344, 491953, 463410, 417058, 336944, 264736, 230341, 117427, 207935, 288415, 342554, 297660, 253139, 245061, 168801, 103514},
    {327680, 454505, 428135, 457557, 327680, 305730, 243841, 124309, 624945, 866823, 964990, 801662, 738571, 491016, 338218, 211609, 722477, 1002104, 909000, 818079, 695719, 609695, 419965, 214096, 650212, 901870, 849543, 736251, 818786, 643316, 443124, 192682, 593920, 823791, 722477, 650212, 757760, 547095, 376846, 180813, 514913, 647248, 609695, 719000, 595368, 442493, 304794, 150943, 387929, 614941, 579262, 521322, 421180, 330919, 287926, 146783, 259919, 360518, 428192, 372075, 316423, 306326, 211001, 129393},
    {393216, 545406, 513761, 549068, 393216, 366876, 292610, 149171, 749934, 1040188, 1157987, 961995, 886285, 589219, 405861, 253930, 866972, 1202525, 1090800, 981694, 834862, 731633, 503958, 256915, 780255, 1082244, 1019452, 883502, 982543, 771979, 531748, 231218, 712704, 988549, 866972, 780255, 909312, 656514, 452215, 216976, 617896, 776698, 731633, 862800, 714442, 530991, 365753, 181132, 465515, 737929, 695114, 625586, 505417, 397103, 345511, 176140, 311903, 432622, 513831, 446490, 379708, 367591, 253201, 155271},
    {524288, 727208, 685015, 732091, 524288, 489167, 390146, 198895, 999912, 1386917, 1543983, 1282660, 1181714, 785625, 541148, 338574, 1155963, 1603367, 1454400, 1308926, 1113150, 975511, 671944, 342554, 1040340, 1442992, 1359269, 1178002, 1310057, 1029305, 708998, 308290, 950272, 1318065, 1155963, 1040340, 1212416, 875352, 602953, 289301, 823861, 1035597, 975511, 1150400, 952589, 707988, 487671, 241509, 620687, 983906, 926819, 834115, 673889, 529471, 460681, 234853, 415871, 576829, 685108, 595319, 506278, 490121, 337602, 207028},
    {786432, 1090813, 1027523, 1098136, 786432, 733751, 585219, 298342, 1499867, 2080376, 2315975, 1923990, 1772570, 1178438, 811722, 507861, 1733945, 2405051, 2181601, 1963389, 1669725, 1463267, 1007916, 513831, 1560509, 2164489, 2038904, 1767003, 1965086, 1543958, 1063497, 462436, 1425408, 1977098, 1733945, 1560509, 1818624, 1313028, 904430, 433952, 1235791, 1553396, 1463267, 1725600, 1428884, 1061982, 731506, 362264, 931031, 1475859, 1390229, 1251173, 1010833, 794206, 691022, 352280, 623806, 865244, 1027662, 892979, 759416, 735182, 506402, 310542},
    {1114112, 1545318, 1455658, 1555693, 1114112, 1039481, 829061, 422651, 2124812, 2947199, 3280964, 2725652, 2511141, 1669454, 1149940, 719469, 2456422, 3407155, 3090601, 2781467, 2365444, 2072961, 1427881, 727927, 2210722, 3066359, 2888447, 2503254, 2783872, 2187274, 1506620, 655117, 2019328, 2800889, 2456422, 2210722, 2576384, 1860123, 1281275, 614766, 1750704, 2200644, 2072961, 2444600, 2024252, 1504475, 1036300, 513207, 1318960, 2090800, 1969490, 1772495, 1432014, 1125126, 978948, 499063, 883726, 1225763, 1455854, 1265054, 1075840, 1041508, 717403, 439935},
    {1441792, 1999823, 1883792, 2013250, 1441792, 1345210, 1072902, 546961, 2749757, 3814022, 4245954, 3527315, 3249712, 2160470, 1488158, 931078, 3178899, 4409260, 3999601, 3599546, 3061162, 2682656, 1847845, 942023, 2860934, 3968229, 3737990, 3239506, 3602657, 2830590, 1949744, 847799, 2613248, 3624679, 3178899, 2860934, 3334144, 2407219, 1658121, 795579, 2265618, 2847892, 2682656, 3163600, 2619620, 1946967, 1341094, 664150, 1706889, 2705741, 2548752, 2293817, 1853194, 1456045, 1266873, 645846, 1143645, 1586281, 1884047, 1637129, 1392263, 1347834, 928404, 569328},
    {1835008, 2545229, 2397554, 2562318, 1835008, 1712086, 1365511, 696132, 3499690, 4854210, 5403941, 4489310, 4135998, 2749689, 1894019, 1185008, 4045872, 5611785, 5090401, 4581240, 3896025, 3414289, 2351803, 1198939, 3641188, 5050473, 4757442, 4123007, 4585200, 3602569, 2481492, 1079017, 3325952, 4613228, 4045872, 3641188, 4243456, 3063733, 2110336, 1012555, 2883513, 3624590, 3414289, 4026400, 3334062, 2477958, 1706847, 845282, 2172405, 3443670, 3243867, 2919403, 2358611, 1853148, 1612384, 821986, 1455548, 2018903, 2397878, 2083618, 1771972, 1715425, 1181605, 724599},
    {2228224, 3090636, 2911315, 3111386, 2228224, 2078961, 1658121, 845303, 4249624, 5894398, 6561929, 5451305, 5022283, 3338908, 2299880, 1438939, 4912844, 6814311, 6181202, 5562935, 4730887, 4145923, 2855761, 1455854, 4421443, 6132718, 5776894, 5006509, 5567743, 4374548, 3013241, 1310234, 4038656, 5601777, 4912844, 4421443, 5152768, 3720247, 2562551, 1229531, 3501409, 4401288, 4145923, 4889200, 4048504, 3008949, 2072600, 1026414, 2637920, 4181600, 3938981, 3544989, 2864027, 2250252, 1957895, 998126, 1767451, 2451525, 2911709, 2530108, 2151680, 2083016, 1434807, 879870},
    {2883584, 3999646, 3767584, 4026499, 2883584, 2690421, 2145804, 1093921, 5499513, 7628044, 8491907, 7054629, 6499425, 4320940, 2976315, 1862156, 6357798, 8818519, 7999202, 7199092, 6122324, 5365312, 3695691, 1884047, 5721867, 7936458, 7475980, 6479011, 7205314, 5661179, 3899488, 1695597, 5226496, 7249358, 6357798, 5721867, 6668288, 4814437, 3316242, 1591158, 4531235, 5695784, 5365312, 6327200, 5239241, 3893934, 2682189, 1328300, 3413779, 5411482, 5097505, 4587633, 3706388, 2912090, 2533747, 1291693, 2287290, 3172562, 3768094, 3274257, 2784527, 2695668, 1856808, 1138655}};

// Row-major like the coefficients, one row per level, and picked by AddPlain through the level's
// low four bits. An entry carries the transform's scale as well as the quantizer step, so it can't
// be used as a plain step size: at level 0 a DC of 8 gives 8 * 65536 >> 11 = 256, and (256 + 127)
// >> 8 = 1, an eighth of the coefficient.
const uint32_t DequantInter[16][64] = {
    {65536, 96582, 90979, 86695, 73728, 57928, 42118, 21472, 107945, 149724, 148460, 133610, 113626, 89276, 61494, 32917, 112385, 155883, 146839, 132151, 112385, 92505, 63719, 32484, 105961, 146971, 138444, 124596, 110777, 87037, 59952, 30563, 94208, 130670, 123089, 110777, 98304, 77237, 53202, 28252, 77237, 107131, 100915, 94605, 83673, 65742, 45284, 23085, 55418, 83017, 78200, 70378, 59852, 47025, 33591, 17125, 31642, 43889, 44296, 39865, 33903, 27525, 18960, 10289},
    {87381, 128776, 121305, 115593, 98304, 77237, 56157, 28629, 143927, 199632, 197947, 178147, 151502, 119034, 81992, 43889, 149847, 207844, 195785, 176202, 149847, 123340, 84958, 43311, 141281, 195962, 184592, 166129, 147703, 116049, 79936, 40751, 125611, 174227, 164118, 147703, 131072, 102983, 70936, 37669, 102983, 142841, 134553, 126140, 111564, 87656, 60378, 30781, 73891, 110689, 104267, 93838, 79803, 62701, 44788, 22833, 42190, 58519, 59061, 53154, 45203, 36700, 25279, 13719},
    {109227, 160971, 151631, 144492, 122880, 96546, 70197, 35786, 179908, 249540, 247433, 222684, 189377, 148793, 102490, 54861, 187309, 259805, 244731, 220252, 187309, 154176, 106198, 54139, 176601, 244952, 230740, 207661, 184628, 145061, 99920, 50939, 157013, 217784, 205148, 184628, 163840, 128728, 88670, 47087, 128728, 178551, 168192, 157675, 139456, 109570, 75473, 38476, 92364, 138362, 130334, 117297, 99753, 78376, 55986, 28541, 52737, 73149, 73826, 66442, 56504, 45875, 31599, 17148},
    {131072, 193165, 181957, 173390, 147456, 115855, 84236, 42943, 215890, 299448, 296920, 267221, 227253, 178551, 122988, 65834, 224771, 311766, 293677, 264302, 224771, 185011, 127438, 64967, 211921, 293943, 276888, 249193, 221554, 174074, 119904, 61127, 188416, 261341, 246177, 221554, 196608, 154474, 106403, 56504, 154474, 214261, 201830, 189211, 167347, 131483, 90567, 46171, 110837, 166034, 156401, 140757, 119704, 94051, 67183, 34249, 63285, 87778, 88592, 79730, 67805, 55050, 37919, 20578},
    {174763, 257553, 242610, 231187, 196608, 154474, 112315, 57258, 287853, 399264, 395893, 356294, 303003, 238068, 163984, 87778, 299694, 415688, 391569, 352403, 299694, 246681, 169917, 86623, 282561, 391924, 369184, 332257, 295405, 232098, 159872, 81502, 251221, 348454, 328237, 295405, 262144, 205965, 141871, 75339, 205965, 285682, 269107, 252281, 223129, 175311, 120757, 61561, 147783, 221379, 208534, 187676, 159605, 125401, 89577, 45666, 84380, 117038, 118122, 106307, 90407, 73400, 50559, 27437},
    {229376, 338038, 318425, 303432, 258048, 202747, 147413, 75151, 377807, 524034, 519610, 467636, 397692, 312465, 215229, 115209, 393349, 545590, 513935, 462529, 393349, 323769, 223016, 113692, 370862, 514400, 484554, 436087, 387719, 304629, 209832, 106971, 329728, 457346, 430810, 387719, 344064, 270329, 186206, 98882, 270329, 374958, 353202, 331118, 292857, 230096, 158493, 80799, 193965, 290560, 273701, 246325, 209482, 164589, 117570, 59937, 110748, 153612, 155035, 139528, 118659, 96337, 66358, 36012},
    {262144, 386329, 363914, 346780, 294912, 231711, 168472, 85886, 431780, 598896, 593840, 534442, 454505, 357102, 245976, 131668, 449541, 623532, 587354, 528605, 449541, 370021, 254875, 129934, 423842, 587886, 553776, 498385, 443108, 348147, 239808, 122253, 376832, 522681, 492355, 443108, 393216, 308948, 212807, 113008, 308948, 428523, 403660, 378421, 334693, 262967, 181135, 92342, 221674, 332068, 312801, 281514, 239408, 188102, 134365, 68499, 126569, 175557, 177183, 159461, 135610, 110100, 75838, 41156},
    {327680, 482912, 454893, 433475, 368640, 289639, 210590, 107358, 539725, 748620, 742300, 668052, 568132, 446378, 307471, 164584, 561927, 779415, 734193, 660756, 561927, 462527, 318594, 162418, 529803, 734857, 692220, 622982, 553884, 435184, 299760, 152816, 471040, 653351, 615443, 553884, 491520, 386185, 266009, 141260, 386185, 535654, 504575, 473026, 418367, 328709, 226419, 115427, 277092, 415085, 391002, 351892, 299260, 235127, 167957, 85624, 158212, 219446, 221479, 199326, 169513, 137625, 94798, 51445},
    {393216, 579494, 545872, 520170, 442368, 347566, 252708, 128830, 647670, 898344, 890760, 801662, 681758, 535654, 368965, 197501, 674312, 935298, 881031, 792907, 674312, 555032, 382313, 194901, 635763, 881829, 830664, 747578, 664661, 522221, 359712, 183380, 565248, 784022, 738532, 664661, 589824, 463422, 319210, 169513, 463422, 642784, 605490, 567632, 502040, 394450, 271702, 138513, 332511, 498102, 469202, 422271, 359112, 282152, 201548, 102748, 189854, 263335, 265775, 239191, 203415, 165150, 113757, 61734},
    {524288, 772659, 727829, 693560, 589824, 463422, 336944, 171773, 863560, 1197792, 1187679, 1068883, 909010, 714205, 491953, 263335, 899083, 1247063, 1174708, 1057209, 899083, 740043, 509750, 259869, 847684, 1175772, 1107553, 996771, 886215, 696295, 479616, 244506, 753664, 1045362, 984710, 886215, 786432, 617896, 425614, 226017, 617896, 857046, 807320, 756842, 669387, 525934, 362270, 184683, 443348, 664136, 625603, 563028, 478816, 376203, 268731, 136998, 253139, 351114, 354366, 318921, 271220, 220200, 151676, 82312},
    {786432, 1158988, 1091743, 1040340, 884736, 695133, 505417, 257659, 1295340, 1796688, 1781519, 1603325, 1363516, 1071307, 737929, 395003, 1348624, 1870595, 1762062, 1585814, 1348624, 1110064, 764626, 389803, 1271526, 1763657, 1661329, 1495156, 1329323, 1044442, 719424, 366759, 1130496, 1568043, 1477064, 1329323, 1179648, 926844, 638421, 339025, 926844, 1285569, 1210979, 1135263, 1004080, 788901, 543404, 277025, 665022, 996205, 938404, 844542, 718224, 564305, 403096, 205497, 379708, 526670, 531549, 478382, 406830, 330299, 227514, 123469},
    {1114112, 1641900, 1546636, 1473814, 1253376, 984771, 716007, 365017, 1835065, 2545308, 2523819, 2271377, 1931647, 1517686, 1045400, 559587, 1910551, 2650010, 2496255, 2246570, 1910551, 1572591, 1083220, 552221, 1801329, 2498515, 2353549, 2118138, 1883207, 1479626, 1019184, 519576, 1601536, 2221394, 2092508, 1883207, 1671168, 1313028, 904430, 480286, 1313028, 1821223, 1715554, 1608290, 1422447, 1117610, 769823, 392452, 942114, 1411290, 1329406, 1196434, 1017483, 799432, 571053, 291120, 537920, 746116, 753028, 677707, 576343, 467924, 322312, 174914},
    {1441792, 2124812, 2001529, 1907289, 1622016, 1274410, 926597, 472375, 2374790, 3293928, 3266118, 2939429, 2499779, 1964064, 1352871, 724172, 2472477, 3429424, 3230447, 2907326, 2472477, 2035118, 1401814, 714638, 2331131, 3233372, 3045770, 2741120, 2437092, 1914811, 1318945, 672392, 2072576, 2874746, 2707951, 2437092, 2162688, 1699213, 1170438, 621546, 1699213, 2356876, 2220129, 2081316, 1840814, 1446318, 996241, 507879, 1219207, 1826375, 1720408, 1548326, 1316743, 1034558, 739009, 376744, 696132, 965562, 974507, 877033, 745855, 605549, 417109, 226359},
    {1835008, 2704306, 2547401, 2427459, 2064384, 1621976, 1179305, 601205, 3022460, 4192272, 4156878, 3741091, 3181537, 2499717, 1721835, 921673, 3146789, 4364722, 4111478, 3700232, 3146789, 2590150, 1784127, 909540, 2966894, 4115200, 3876434, 3488698, 3101753, 2437032, 1678657, 855772, 2637824, 3658767, 3446483, 3101753, 2752512, 2162635, 1489649, 791059, 2162635, 2999661, 2825619, 2648948, 2342854, 1840769, 1267944, 646392, 1551718, 2324478, 2189610, 1970597, 1675855, 1316711, 940557, 479492, 885986, 1228898, 1240282, 1116224, 949270, 770698, 530866, 288093},
    {2228224, 3283800, 3093272, 2947629, 2506752, 1969542, 1432014, 730034, 3670130, 5090616, 5047638, 4542754, 3863294, 3035371, 2090800, 1119175, 3821101, 5300019, 4992509, 4493140, 3821101, 3145183, 2166440, 1104441, 3602657, 4997029, 4707099, 4236277, 3766414, 2959253, 2038369, 1039151, 3203072, 4442789, 4185015, 3766414, 3342336, 2626057, 1808859, 960571, 2626057, 3642445, 3431108, 3216579, 2844895, 2235219, 1539646, 784905, 1884228, 2822580, 2658812, 2392868, 2034967, 1598863, 1142106, 582240, 1075840, 1492233, 1506056, 1355415, 1152686, 935848, 644623, 349828},
    {2883584, 4249624, 4003058, 3814578, 3244032, 2548820, 1853194, 944750, 4749580, 6587856, 6532237, 5878858, 4999558, 3928127, 2705741, 1448344, 4944954, 6858849, 6460894, 5814651, 4944954, 4070236, 2803628, 1429277, 4662262, 6466744, 6091539, 5482241, 4874183, 3829621, 2637889, 1344784, 4145152, 5749491, 5415902, 4874183, 4325376, 3398426, 2340877, 1243092, 3398426, 4713753, 4440258, 4162632, 3681628, 2892637, 1992483, 1015759, 2438413, 3652750, 3440816, 3096652, 2633486, 2069117, 1478019, 753488, 1392263, 1931125, 1949014, 1754066, 1491711, 1211097, 834218, 452718}};
// clang-format on

namespace {

// The transform runs in wrapping 32-bit arithmetic: valid blocks never
// overflow, damaged ones wrap instead of being undefined.
inline int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
// The 32-bit product shifted right arithmetically by 11.
inline int32_t M(int32_t a, int32_t k) { return int32_t(uint32_t(a) * uint32_t(k)) >> 11; }

// One 8-point inverse transform in the form that needs five multiplications, which works because
// the per-frequency scale factors are already in the dequantization entries. The multipliers have
// 11 fraction bits, as M expects: 2896 / 2048 is about 1.414, the square root of 2. With inputs 1
// to 7 at 0, all outputs equal in[0]; the shortcuts in IdctPixels rest on this.
inline void Idct1d(const int32_t in[8], int32_t y[8]) {
  // The even half uses inputs 0, 2, 4 and 6 and leaves four sums e0 to e3, each of which serves
  // two mirrored outputs.
  const int32_t t10 = Add(in[0], in[4]);
  const int32_t t11 = Sub(in[0], in[4]);
  const int32_t t13 = Add(in[2], in[6]);
  const int32_t t12 = Sub(M(Sub(in[2], in[6]), 2896), t13);
  const int32_t e0 = Add(t10, t13), e3 = Sub(t10, t13);
  const int32_t e1 = Add(t11, t12), e2 = Sub(t11, t12);
  // The odd half uses inputs 1, 3, 5 and 7. z5 is a product shared by o10 and o12, which saves a
  // multiplication.
  const int32_t z13 = Add(in[5], in[3]);
  const int32_t z10 = Sub(in[5], in[3]);
  const int32_t z11 = Add(in[1], in[7]);
  const int32_t z12 = Sub(in[1], in[7]);
  const int32_t o7 = Add(z11, z13);
  const int32_t o11 = M(Sub(z11, z13), 2896);
  const int32_t z5 = M(Add(z10, z12), 3784);
  const int32_t o10 = Sub(M(z12, 2217), z5);
  const int32_t o12 = Add(M(z10, -5352), z5);
  // Each of these three takes the one before it, o6 from o7, o5 from o6 and o4 from o5, so their
  // order is fixed.
  const int32_t o6 = Sub(o12, o7);
  const int32_t o5 = Sub(o11, o6);
  const int32_t o4 = Add(o10, o5);
  // Outputs k and 7 - k are the sum and difference of the same pair. The last pair is the other
  // way round: the sum goes to 4 and the difference to 3, because o4 comes out of the chain with
  // the opposite sign.
  y[0] = Add(e0, o7);
  y[7] = Sub(e0, o7);
  y[1] = Add(e1, o6);
  y[6] = Sub(e1, o6);
  y[2] = Add(e2, o5);
  y[5] = Sub(e2, o5);
  y[4] = Add(e3, o4);
  y[3] = Sub(e3, o4);
}

// The 64 output values (y + 127) >> 8, as bytes, row-major.
// Rows 1..7 at 0 make every column's transform pass row 0 on, so every
// row comes out as the row transform of row 0; a DC alone gives one value.
void IdctPixels(const int16_t* coefficients, const uint32_t* dequant, uint8_t out[64]) {
  // The tests go from the cheapest case to the dearest: DC alone, row 0 alone, then the full
  // transform with a check per column. Each shortcut gives exactly the bytes of the full path, so
  // they change the speed and not the result.
  bool acRowsZero = true;
  for (int i = 8; i < 64; ++i) acRowsZero = acRowsZero && coefficients[i] == 0;
  if (acRowsZero) {
    bool dcOnly = true;
    for (int c = 1; c < 8; ++c) dcOnly = dcOnly && coefficients[c] == 0;
    if (dcOnly) {
      // Adding 127 before the shift rounds to the nearest value, with an exact half going down:
      // 128 gives 0 and 129 gives 1. Nothing is clamped; the byte keeps the low eight bits. With
      // an entry of 65536, a DC of 80 becomes 2560 and then 10, while -80 becomes -2560 and then
      // -10, stored as 246, which AddPlain relies on to subtract 10.
      std::memset(out, uint8_t(Add(M(coefficients[0], int32_t(dequant[0])), 127) >> 8), 64);
      return;
    }
    int32_t in[8], y[8];
    // Row 0 can be dequantized and transformed directly, as the column pass would only have copied
    // these eight values into every row.
    for (int c = 0; c < 8; ++c) in[c] = M(coefficients[c], int32_t(dequant[c]));
    Idct1d(in, y);
    for (int c = 0; c < 8; ++c) out[c] = uint8_t(Add(y[c], 127) >> 8);
    for (int r = 1; r < 8; ++r) std::memcpy(out + 8 * r, out, 8);
    return;
  }
  // Holds the column pass at full 32-bit precision; rounding to pixels waits until after the row
  // pass. M drops low bits, so running rows before columns could give slightly different pixels.
  int32_t mid[64];
  for (int c = 0; c < 8; ++c) {
    bool acZero = true;
    for (int r = 1; r < 8; ++r) acZero = acZero && coefficients[r * 8 + c] == 0;
    if (acZero) {
      // A column with nothing below its first row transforms to that one value eight times, so it
      // is filled in without calling Idct1d.
      const int32_t v = M(coefficients[c], int32_t(dequant[c]));
      for (int r = 0; r < 8; ++r) mid[r * 8 + c] = v;
      continue;
    }
    int32_t in[8], y[8];
    for (int r = 0; r < 8; ++r) in[r] = M(coefficients[r * 8 + c], int32_t(dequant[r * 8 + c]));
    Idct1d(in, y);
    for (int r = 0; r < 8; ++r) mid[r * 8 + c] = y[r];
  }
  for (int r = 0; r < 8; ++r) {
    int32_t y[8];
    // After both passes the values have 8 fraction bits, which the final shift removes.
    Idct1d(mid + r * 8, y);
    for (int c = 0; c < 8; ++c) out[r * 8 + c] = uint8_t(Add(y[c], 127) >> 8);
  }
}

// Goes through a local block because IdctPixels writes its 64 bytes without gaps, while the rows
// of out lie pitch bytes apart. The bytes between the rows stay untouched.
void WritePlain(const int16_t* coefficients, const uint32_t* dequant, uint8_t* out, int pitch) {
  uint8_t px[64];
  IdctPixels(coefficients, dequant, px);
  for (int r = 0; r < 8; ++r) std::memcpy(out + r * pitch, px + r * 8, 8);
}

// Writes 16 rows of 16 bytes, each pixel repeated as a 2x2 square without smoothing. The pixel at
// row 3, column 5 lands in rows 6 and 7, columns 10 and 11. The caller must have room for the
// whole 16x16 area.
void WriteScaledPlain(const int16_t* coefficients, const uint32_t* dequant, uint8_t* out, int pitch) {
  uint8_t px[64];
  IdctPixels(coefficients, dequant, px);
  for (int r = 0; r < 8; ++r) {
    uint8_t row[16];
    for (int c = 0; c < 8; ++c) row[2 * c] = row[2 * c + 1] = px[r * 8 + c];
    std::memcpy(out + (2 * r) * pitch, row, 16);
    std::memcpy(out + (2 * r + 1) * pitch, row, 16);
  }
}

// Takes a level instead of a table and uses the inter table for it; the mask keeps the index
// inside the 16 rows, so 17 reads row 1. The transform's bytes are differences modulo 256:
// prediction 200 plus byte 246 is 446, stored as 190, which is 200 - 10. Each prediction row is
// copied before its output row is written, so out may be the prediction block itself.
void AddPlain(const int16_t* coefficients, uint32_t level, uint8_t* out, int pitch, const uint8_t* prediction,
              int predictionPitch) {
  uint8_t px[64];
  IdctPixels(coefficients, DequantInter[level & 15], px);
  for (int r = 0; r < 8; ++r) {
    uint8_t row[8];
    std::memcpy(row, prediction + r * predictionPitch, 8);
    for (int c = 0; c < 8; ++c) row[c] = uint8_t(row[c] + px[r * 8 + c]);
    std::memcpy(out + r * pitch, row, 8);
  }
}

// Filled by position. The first two functions have the same signature, so swapping them would
// still compile and would write 16x16 areas where 8x8 blocks are expected.
const IdctRoutines kPlain = {WritePlain, WriteScaledPlain, AddPlain};

}  // namespace

// The plain set stands outside the conditional, so the family has an entry even where the SSE2 set
// is not built in. A further set is added here as one more entry with its name, the processor
// feature it needs and its table.
const TwinFamily<IdctRoutines> IdctTwins("inverse DCT", {{"plain", 0, &kPlain},
#ifdef ZEL_HAVE_IDCT_SSE2
                                                         {"sse2", kCpuSSE2, &kIdctSse2Routines},
#endif
                                                        });

// The caller chooses the table, row-major and in the order of the coefficients, so the same
// routine serves every level and either table. Exactly 8 bytes in each of 8 rows are to be written
// at out.
void InverseDct8x8(const int16_t coefficients[64], const uint32_t dequant[64], uint8_t* out, int pitch) {
  IdctTwins.Active()->write(coefficients, dequant, out, pitch);
}

// Same input as InverseDct8x8, but out must have room for 16 rows of 16 bytes.
void InverseDct8x8Scaled(const int16_t coefficients[64], const uint32_t dequant[64], uint8_t* out, int pitch) {
  IdctTwins.Active()->writeScaled(coefficients, dequant, out, pitch);
}

// The prediction has a pitch of its own, so it may come from a buffer laid out differently from
// out.
void InverseDct8x8Add(const int16_t coefficients[64], uint32_t level, uint8_t* out, int pitch,
                      const uint8_t* prediction, int predictionPitch) {
  IdctTwins.Active()->add(coefficients, level, out, pitch, prediction, predictionPitch);
}

// ------------------------------------------------------------ readers

namespace {

// Work list of the bit-plane readers: 64 places in front of the starting
// entries for singles put in front (each coefficient at most once), the
// starting entries, and room for the nine quads that the sixteens append.
struct WorkList {
  // A 0 byte is a vacant place, which is why the walks test for it before they take a flag. The
  // coefficient reader starts with six entries and the residue reader with four; with the nine
  // appended quads the most in use behind the front part is 15 of 20 places.
  uint8_t e[64 + 8 + 12];
  int first = 64;
  int end = 64;
  void Append(uint8_t v) {
    if (end < int(sizeof(e))) e[end++] = v;
  }
  // Entries put in front lie before the place where the current walk began, so they are first
  // looked at in the next plane. They also end up in reverse: deferring 4, 5 and 6 leaves 6, 5, 4
  // at the head, and the stream's flags follow that order.
  void PutInFront(uint8_t v) {
    if (first > 0) e[--first] = v;
  }
};

// Packs the tree number into the upper six bits and the kind into the lower two. Numbers up to 63
// fit: 63 * 4 + 3 = 255.
inline uint8_t Entry(int tree, uint8_t kind) { return uint8_t(tree * 4 + kind); }

}  // namespace

// The coefficient reader works on a copy of the bit reader that lives in
// registers (the work list's byte stores would otherwise make the compiler
// reload the reader after each one) and stores it back when the block is
// read. A significance bit and the value bits that may follow it (the
// magnitude's low bits, then the sign) are taken from one look at the
// loaded bits, and the choice between them is made with masks, not
// branches: the bits of a coefficient stream are too irregular to predict.
// The copy loads as many bits as its window holds (up to 63 or 31), so
// that a quad's four coefficients mostly need one check.
namespace {

using RegisterBits = VexoRegisterBits;

// Each coefficient gets its whole value at once, in the plane where it becomes significant; later
// planes do not refine it. The plane count is 0 to 15, and with 15 the largest magnitude is 16384
// + 16383 = 32767, which still fits int16_t.
void ReadDctCoefficientsFrom(int16_t block[64], VexoBitReader* reader) {
  RegisterBits bits{*reader};
  bits.Need(4);
  const uint32_t planes = bits.Peek() & 15;
  bits.Skip(4);
  if (planes == 0) {
    *reader = bits.r;
    return;
  }
  WorkList list;
  // The three quad-pluses cover tree numbers 4 to 23, 24 to 43 and 44 to 63: a quad of 4 followed
  // by a sixteen. With the singles 1 to 3, every number except the DC's is covered exactly once.
  // The order is part of the format, since flags are read in list order.
  for (uint8_t v : {Entry(4, kListQuadPlus), Entry(24, kListQuadPlus), Entry(44, kListQuadPlus),
                    Entry(1, kListSingle), Entry(2, kListSingle), Entry(3, kListSingle)}) {
    list.Append(v);
  }
  for (uint32_t i = planes; i >= 1; --i) {
    const int32_t threshold = int32_t(1) << (i - 1);
    const uint32_t signAt = i - 1;
    // The value of a coefficient that becomes significant in this plane
    // from its i value bits: i - 1 low magnitude bits, then the sign.
    auto value = [&](uint32_t field) {
      // In plane i = 3 the threshold is 4, two bits follow for the magnitude and the third is the
      // sign. A field of 6 (binary 110) gives 4 + 2 = 6 with the sign bit set, so -6. Bits above
      // the sign belong to later symbols and are masked away. For i = 1 there are no magnitude
      // bits, just the sign.
      const int32_t magnitude = threshold + int32_t(field & uint32_t(threshold - 1));
      const int32_t negative = -int32_t((field >> signAt) & 1);
      // With negative at -1 this is the two's complement negation, and with 0 it leaves the
      // magnitude as it is, so no branch is needed.
      return (magnitude ^ negative) - negative;
    };
    // Four flags of a quad: 1 puts the coefficient in front of the list as
    // a single, 0 makes it significant now. A coefficient is set at most
    // once, so its place still holds 0 when its quad is read. Four
    // coefficients take at most 4 * (1 + i) bits: one check covers them
    // while that fits the window.
    const uint32_t quadBits = 4 * (1 + i);
    // Always inlined: out of line it costs a call and the reader's state
    // through memory for every quad.
    auto decodeQuad = [&](int h) __attribute__((always_inline)) {
      // In plane 6 a quad takes at most 28 bits and one check will do. In plane 15 it could take
      // 64, more than the window holds, so each coefficient then asks for its own 1 + i bits.
      const bool once = quadBits < kVexoWindowBits && bits.Ensure(quadBits);
      for (int j = h; j < h + 4; ++j) {
        if (!once) bits.Need(1 + i);
        const uint32_t w = bits.Peek();
        // The flag means the opposite of a single's flag: here 1 defers the coefficient, while in
        // the run of singles below 1 makes it significant.
        const int32_t later = int32_t(w & 1);
        const int32_t keep = -later;  // all ones: the place keeps its value
        int16_t& place = block[kTreeOrderPosition[j & 63]];
        place = int16_t((place & keep) | (value(w >> 1) & ~keep));
        // Uses up just the flag when the coefficient is deferred, or the flag and i value bits
        // when it is set. In plane 3 that is 1 bit or 4.
        bits.Skip(1 + (i & uint32_t(~keep)));
        if (list.first > 0) {
          // The entry is written in either case, and first moves only if the coefficient was
          // deferred. Otherwise the byte stays outside the list and the next deferred entry
          // overwrites it.
          list.e[list.first - 1] = Entry(j, kListSingle);
          list.first -= later;
        }
      }
    };
    // Entries that left the list (0) are never seen again: close the gaps
    // first, keeping the order and the end, so that the walk meets none of
    // the finished entries of earlier planes.
    {
      // Copies from the back, and the target moves on only past entries that are kept. A, 0, B, C
      // becomes A, B, C in the last three places and first goes up by one. The target is never
      // below the source, so no entry is overwritten before it is read.
      int to = list.end - 1;
      for (int k = list.end - 1; k >= list.first; --k) {
        const uint8_t v = list.e[k];
        list.e[to] = v;
        to -= v != 0;
      }
      list.first = to + 1;
    }
    // The start is fixed here because decodeQuad moves list.first down during the walk. The end is
    // read afresh on each step, so quads appended by a sixteen still get their flags in this
    // plane.
    const int walkFirst = list.first;
    for (int idx = walkFirst; idx < list.end; ++idx) {
      const uint8_t entry = list.e[idx];
      if ((entry & 3) == kListSingle) {
        // A run of singles, one flag each; a single leaves the list once it
        // is significant. Flags of 0 leave their singles as they are, so a
        // row of them is passed over at once; each 1 (or the flag after 15
        // zeros) is read on its own.
        int runEnd = idx + 1;
        while (runEnd < list.end && (list.e[runEnd] & 3) == kListSingle) ++runEnd;
        for (;;) {
          bits.Need(16);
          // The set bit at position 15 limits the count to 15, so it stays within the 16 bits
          // asked for and is defined even if all of them are 0.
          const int zeros = std::countr_zero(bits.Peek() | 0x8000u);
          // Zeros beyond the run are flags of the entries after it and must stay in the stream.
          // With 2 singles left and 5 zeros ahead, only 2 bits are passed.
          const int passed = zeros < runEnd - idx ? zeros : runEnd - idx;
          bits.Skip(uint32_t(passed));
          idx += passed;
          if (idx == runEnd) break;
          bits.Need(1 + i);
          const uint32_t w = bits.Peek();
          // The flag can be 0 here, when 15 zeros were passed and the run goes on. The masks then
          // leave the coefficient and the entry alone and take one bit.
          const int32_t now = -int32_t(w & 1);  // all ones: significant now
          const uint8_t single = list.e[idx];
          int16_t& place = block[kTreeOrderPosition[(single >> 2) & 63]];
          place = int16_t((value(w >> 1) & now) | (place & ~now));
          bits.Skip(1 + (i & uint32_t(now)));
          list.e[idx] = uint8_t(single & ~now);
          if (++idx == runEnd) break;
        }
        // Steps back by one because the loop's own increment moves on to the entry after the run.
        idx = runEnd - 1;
        continue;
      }
      // The quad kinds never turn into singles here.
      while (list.e[idx] != 0 && bits.Bit() == 1) {
        // One entry can take several steps in a plane, each paid for by a flag of 1; a flag of 0
        // leaves it as it stands for the next plane. The quad-plus at 4 first reads 4 to 7 and
        // becomes the sixteen at 8, then the quad at 8 with 12, 16 and 20 appended, and then reads
        // 8 to 11 and is gone.
        const int h = list.e[idx] >> 2;
        const uint8_t kind = list.e[idx] & 3;
        if (kind == kListQuad) {
          list.e[idx] = 0;
          decodeQuad(h);
        } else if (kind == kListQuadPlus) {
          list.e[idx] = Entry(h + 4, kListSixteen);
          decodeQuad(h);
        } else {
          list.e[idx] = Entry(h, kListQuad);
          list.Append(Entry(h + 4, kListQuad));
          list.Append(Entry(h + 8, kListQuad));
          list.Append(Entry(h + 12, kListQuad));
        }
      }
    }
  }
  *reader = bits.r;
}

}  // namespace

// The caller sets block[0] beforehand. The clearing matters because the reader writes a value only
// once a coefficient is significant; otherwise an old value would survive in the block.
void ReadDctCoefficients(int16_t block[64], VexoBitReader* reader) {
  // Position 0 (tree number 0) holds the DC; every other one starts at 0.
  std::memset(block + 1, 0, 63 * sizeof(int16_t));
  ReadDctCoefficientsFrom(block, reader);
}

// A refinement bit of 0 leaves its value unchanged and is not an update;
// only a 1 (the value moves away from 0) and each newly significant value
// count toward the update count.
void ReadResidue(int16_t values[64], VexoBitReader* source, uint32_t updateCount) {
  // Works on a local copy that is stored back once, after the planes, so the caller's reader moves
  // past the block in a single step.
  VexoBitReader local = *source;
  VexoBitReader* reader = &local;
  // Magnitude and sign are kept apart so that a refinement can add its step without regard to the
  // sign; they are joined at the end.
  int32_t magnitude[64] = {};
  bool negative[64] = {};
  // Tree numbers in the order in which they became significant, which is also the order in which
  // the stream holds their refinement bits.
  uint8_t significant[64];
  int significantCount = 0;
  const uint32_t top = VexoBitRead(reader, 3);
  // The stored count is one less than the number of updates, so 0 stands for 1 update and 127 for
  // 128. The block ends at that number, or after plane 0 if it is not reached.
  const uint32_t limit = (updateCount & 127) + 1;
  uint32_t updates = 0;
  WorkList list;
  // Unlike a coefficient block, a residue has no DC read elsewhere, so tree number 0 is part of
  // the list, in a quad with 1 to 3.
  for (uint8_t v : {Entry(4, kListQuadPlus), Entry(24, kListQuadPlus), Entry(44, kListQuadPlus),
                    Entry(0, kListQuad)}) {
    list.Append(v);
  }
  bool stop = false;
  for (int32_t plane = int32_t(top); plane >= 0 && !stop; --plane) {
    const int32_t step = int32_t(1) << plane;
    // Refinement comes before the walk, so a value found in this plane, which already has this
    // plane's step, gets its first refinement bit in the next one. A value found in plane 3 starts
    // at 8, and a 1 in plane 2 makes it 12.
    const int refineCount = significantCount;
    for (int j = 0; j < refineCount && !stop; ++j) {
      if (VexoBitRead(reader, 1) == 1) {
        magnitude[significant[j]] += step;
        stop = ++updates >= limit;
      }
    }
    auto becomeSignificant = [&](int h) {
      h &= 63;
      // The sign follows the flag at once, with no magnitude bits between them, since later planes
      // supply those. It is read before the limit is tested, so the last update still has its
      // sign.
      negative[h] = VexoBitRead(reader, 1) != 0;
      magnitude[h] = step;
      if (significantCount < 64) significant[significantCount++] = uint8_t(h);
      stop = ++updates >= limit;
    };
    auto decodeQuad = [&](int h) {
      for (int j = h; j < h + 4 && !stop; ++j) {
        // Once the limit is reached, the remaining coefficients of the quad take no flags; the
        // bits that follow are no longer part of this block.
        if (VexoBitRead(reader, 1) == 1) {
          list.PutInFront(Entry(j, kListSingle));
        } else {
          becomeSignificant(j);
        }
      }
    };
    const int walkFirst = list.first;
    for (int idx = walkFirst; idx < list.end && !stop; ++idx) {
      // The order of the tests matters: a bit is taken only if the block goes on and the place is
      // occupied. This reader does not close gaps between planes, so vacant places are met here
      // and must cost no bit.
      while (!stop && list.e[idx] != 0 && VexoBitRead(reader, 1) == 1) {
        const int h = list.e[idx] >> 2;
        const uint8_t kind = list.e[idx] & 3;
        if (kind == kListSingle) {
          // Clearing the place first ends the inner loop after this step and keeps the coefficient
          // from being made significant again in a later plane.
          list.e[idx] = 0;
          becomeSignificant(h);
        } else if (kind == kListQuad) {
          list.e[idx] = 0;
          decodeQuad(h);
        } else if (kind == kListQuadPlus) {
          // The entry is replaced before its quad is read, so the inner loop goes on with the
          // sixteen, whose flag comes right after the quad's bits.
          list.e[idx] = Entry(h + 4, kListSixteen);
          decodeQuad(h);
        } else {
          list.e[idx] = Entry(h, kListQuad);
          list.Append(Entry(h + 4, kListQuad));
          list.Append(Entry(h + 8, kListQuad));
          list.Append(Entry(h + 12, kListQuad));
        }
      }
    }
  }
  *source = local;
  // The values stay in tree order here; AddResidue moves them to their positions.
  for (int k = 0; k < 64; ++k) values[k] = int16_t(negative[k] ? -magnitude[k] : magnitude[k]);
}

// Reads the residue completely before it touches any pixel, so the reader has moved past the block
// when the adding begins.
void AddResidue(uint8_t* out, const uint8_t* prediction, int pitch, VexoBitReader* reader, uint32_t updateCount,
                int predictionPitch) {
  int16_t values[64];
  ReadResidue(values, reader, updateCount);
  int16_t byPosition[64];
  // Tree number k belongs at kTreeOrderPosition[k], a row-major index that the loop below uses as
  // r * 8 + c.
  for (int k = 0; k < 64; ++k) byPosition[kTreeOrderPosition[k]] = values[k];
  for (int r = 0; r < 8; ++r) {
    uint8_t row[8];
    std::memcpy(row, prediction + r * predictionPitch, 8);
    // The cast keeps the low eight bits, so the sum wraps instead of being clamped: 5 + (-8) = -3
    // is stored as 253. The row was copied beforehand, so out may be the prediction itself.
    for (int c = 0; c < 8; ++c) row[c] = uint8_t(row[c] + byPosition[r * 8 + c]);
    std::memcpy(out + r * pitch, row, 8);
  }
}
