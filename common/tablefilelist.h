#pragma once
// The 49 table and memo files of an application (the data module's tablefilelist), in their
// order. Plain data, so that programs without the data module (the center) share the list.

namespace tablefilelist {

inline constexpr const char* kTableFiles[] = {
    "XM_SH_GZTJ_DGDZQK.dbf", "XM_SH_GZTJ_DGTSQK.dbf", "XM_SH_GZTJ_TSZL.dbf", "XM_SH_GZTJ_YQSB.dbf",
    "XM_SH_GZTJ_ZYSYS.dbf", "XM_SH_JBQK_XWD.dbf", "XM_SH_JBQK_ZDSYS.dbf", "XM_SH_JBQK_ZDXK.dbf",
    "XM_SH_KXYJ_HJQD.dbf", "XM_SH_KXYJ_HJQK.dbf", "XM_SH_KXYJ_ZZZL.dbf", "XM_SH_RCPY_BKSPY.dbf",
    "XM_SH_RCPY_BKSZLJJ.dbf", "XM_SH_RCPY_JXCG.dbf", "XM_SH_RCPY_XSDBCG.dbf", "XM_SH_RCPY_XSS.dbf",
    "XM_SH_RCPY_ZYKC.dbf", "XM_SH_SHYJ.dbf", "XM_SH_XKFX_DTRCG.dbf", "XM_SH_XKFX_DTRKC.dbf",
    "XM_SH_XKFX_DTRKYXM.dbf", "XM_SH_XKFX_DTRXS.dbf", "XM_SH_XKFX_FBLW.dbf", "XM_SH_XKFX_FXDTR.dbf",
    "XM_SH_XKFX_KYXM.dbf", "XM_SH_XKFXJJ.dbf", "XM_SH_XKJJ.dbf", "XM_SH_XSDW_NLJG.dbf",
    "XM_SH_XSDW_XKFX.dbf", "XM_SH_XSDW_XWJG.dbf", "XM_SH_XSJL_JLXM.dbf", "XM_SH_XSJL_JXBG.dbf",
    "XM_SH_XSJL_XSHY.dbf",
    // memo files
    "XM_SH_XKFX_DTRKYXM.fpt", "XM_SH_KXYJ_HJQD.fpt", "XM_SH_KXYJ_ZZZL.fpt",
    "XM_SH_RCPY_BKSZLJJ.fpt", "XM_SH_RCPY_JXCG.fpt", "XM_SH_RCPY_XSDBCG.fpt", "XM_SH_SHYJ.fpt",
    "XM_SH_XKFX_DTRCG.fpt", "XM_SH_XKFX_FBLW.fpt", "XM_SH_XKFX_KYXM.fpt", "XM_SH_XKFXJJ.fpt",
    "XM_SH_XKJJ.fpt", "XM_SH_XSJL_JLXM.fpt", "XM_SH_XSJL_JXBG.fpt",
    // the unit summary and the last memo file
    "xm_sh_dwxkhz.dbf", "XM_SH_GZTJ_YQSB.fpt"};

} // namespace tablefilelist
