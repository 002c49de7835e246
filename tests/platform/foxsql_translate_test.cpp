// Exact output of the dialect translation for the forms whose rewrite matters.
#include "sql/foxsql.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name; // what the case shows; the test's name in CTest
    const char* fox;
    const char* sqlite;
};

// gtest finds this overload by argument lookup and uses it to print the parameter in failure
// output, so a failing case shows its input statement rather than a byte dump of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.fox;
}

// Name generator for the instantiations: gtest requires each generated name to be unique within an
// instantiation and to hold only letters, digits and underscores, so every Case name must be a
// valid identifier and not repeated.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// Stateless fixture; all five instantiations below feed the single Emits test.
class Rewrite : public ::testing::TestWithParam<Case> {};

TEST_P(Rewrite, Emits) {
    const Case& c = GetParam();
    // Only the sql field is compared, as a whole string, so keyword case, comma spacing, quoting
    // and COLLATE placement all count; the input is streamed so it appears next to the mismatch.
    EXPECT_EQ(foxsql::translate(c.fox).sql, c.sqlite) << c.fox;
}

// Binary plus becomes nested fox_add calls, left to right: a+b+c gives fox_add(fox_add(a, b), c),
// while minus and times stay infix, so in a+b-c only the first pair is wrapped. Unary plus is
// dropped (+b becomes b), unary minus is kept, and a parenthesised sum keeps its parentheses
// around the call.
INSTANTIATE_TEST_SUITE_P(
    Plus, Rewrite,
    ::testing::Values(
        Case{"JoinsTwoOperands", "select a+b from t", "SELECT fox_add(a, b) FROM t"},
        Case{"ChainsLeftToRight", "select a+b+c from t", "SELECT fox_add(fox_add(a, b), c) FROM t"},
        Case{"MultiplicationBindsTighter", "select a+b*c from t",
             "SELECT fox_add(a, b * c) FROM t"},
        Case{"MinusThenPlus", "select a-b+c from t", "SELECT fox_add(a - b, c) FROM t"},
        Case{"PlusThenMinus", "select a+b-c from t", "SELECT fox_add(a, b) - c FROM t"},
        Case{"ParenthesisedSum", "select (a+b)*c from t", "SELECT (fox_add(a, b)) * c FROM t"},
        Case{"UnaryOperands", "select -a+ +b from t", "SELECT fox_add(-a, b) FROM t"},
        Case{"DoubleNegationUntouched", "select - -1 from t", "SELECT - -1 FROM t"},
        Case{"CodeDashName", "select yjxkm+'-'+yjxkmc as yjxkmc from dm_xkml",
             "SELECT fox_add(fox_add(yjxkm, '-'), yjxkmc) AS yjxkmc FROM dm_xkml"},
        Case{"AliasWithoutAs", "select TRIM(TSMC)+' '+ALLTRIM(STR(TSCS))+' '+TRIM(DGSJ) STR from t",
             "SELECT fox_add(fox_add(fox_add(fox_add(TRIM(TSMC), ' '), ALLTRIM(STR(TSCS))), ' '), "
             "TRIM(DGSJ)) AS STR FROM t"},
        Case{"InsideSubSelect",
             "select x from t where a in (select trim(y) +trim(m)  from ty y,tm m)",
             "SELECT x FROM t WHERE a IN (SELECT fox_add(trim(y), trim(m)) FROM ty y, tm m)"},
        Case{"InsideComparison", "select x from t where a+1=b",
             "SELECT x FROM t WHERE fox_add(a, 1) = b"}),
    caseName);

// ==, != and # map to = and <>. Relational comparisons, BETWEEN bounds, ORDER BY keys, HAVING and
// CASE WHEN conditions get COLLATE GBK on the right side, with a compound side such as b-1
// parenthesised first; = , LIKE and IN do not. left, right and isnull are double-quoted,
// .T./.F./.NULL. become 1/0/NULL, and a missing AS before an alias is inserted. One-argument
// max/min take the collation inside the call, two-argument min is untouched.
INSTANTIATE_TEST_SUITE_P(
    Operators, Rewrite,
    ::testing::Values(
        Case{"EqualityForms", "select x from t where a==b and c!=d or e#f",
             "SELECT x FROM t WHERE a = b AND c <> d OR e <> f"},
        Case{"IsNullInParentheses", "select x from t where (ALLtrim(f)=='' or f is null)",
             "SELECT x FROM t WHERE (ALLtrim(f) = '' OR f IS NULL)"},
        Case{"NotOfAGroup", "select x from t where not (trim(l)=='' or l is null)",
             "SELECT x FROM t WHERE NOT (trim(l) = '' OR l IS NULL)"},
        Case{"RelationalCollateGbk", "select x from t where kyjf<zxkyjf and a>=b-1",
             "SELECT x FROM t WHERE kyjf < zxkyjf COLLATE GBK AND a >= (b - 1) COLLATE GBK"},
        Case{"LeftAndRightQuoted",
             "select x from t where left(alltrim(f),6)>'201001' or right(alltrim(f),6) <'200501'",
             "SELECT x FROM t WHERE \"left\"(alltrim(f), 6) > '201001' COLLATE GBK OR "
             "\"right\"(alltrim(f), 6) < '200501' COLLATE GBK"},
        Case{"NegatedForms",
             "select x from t where a not like 'X%' and b not in (1,2) and c between 1 and 2",
             "SELECT x FROM t WHERE a NOT LIKE 'X%' AND b NOT IN (1, 2) AND "
             "c BETWEEN 1 COLLATE GBK AND 2 COLLATE GBK"},
        Case{"LogicalLiterals", "select x from t where f=.T. or g=.F. or h=.NULL.",
             "SELECT x FROM t WHERE f = 1 OR g = 0 OR h = NULL"},
        Case{"DoubleQuotedText", "select x from t where a=\"it's\"",
             "SELECT x FROM t WHERE a = 'it''s'"},
        Case{"DoubledQuote", "select x from t where a='O''Brien'",
             "SELECT x FROM t WHERE a = 'O''Brien'"},
        Case{"SpaceBeforeParenAndCrLf",
             "select DM,DMMC,VAL (xssx) v from DM_BZJCDM where dmlm='DM_HJDJ'\r\n  order by  v",
             "SELECT DM, DMMC, VAL(xssx) AS v FROM DM_BZJCDM WHERE dmlm = 'DM_HJDJ' "
             "ORDER BY v COLLATE GBK"},
        Case{"MinMaxCollateGbk",
             "select max(mc), min(alltrim(a)+b), max(distinct x), min(a,b) from t",
             "SELECT max(mc COLLATE GBK), min(fox_add(alltrim(a), b) COLLATE GBK), "
             "max(DISTINCT x COLLATE GBK), min(a, b) FROM t"},
        Case{"ReservedColumnName", "select x from t where isnull=0 and y=:table",
             "SELECT x FROM t WHERE \"isnull\" = 0 AND y = :table"},
        Case{"GroupByHaving",
             "select count(*),DTRNM from t WHERE a=1 GROUP BY b,c HAVING COUNT(*)>1",
             "SELECT count(*), DTRNM FROM t WHERE a = 1 GROUP BY b, c HAVING COUNT(*) > 1 "
             "COLLATE GBK"},
        Case{"CountDistinct", "select count(distinct a) from t", "SELECT count(DISTINCT a) FROM t"},
        Case{"CaseExpression", "select case when a>1 then 'x' else 'y' end c from t",
             "SELECT CASE WHEN a > 1 COLLATE GBK THEN 'x' ELSE 'y' END AS c FROM t"}),
    caseName);

// An exponent is part of the number token, and a point directly followed by a logical word ends
// the number, so 1.AND. reads as 1 AND; a trailing 3. stays as written. Tokens that start with
// digits but continue with letters, like 1e3x or 2010e1_t, are names and come out double-quoted.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Rewrite,
    ::testing::Values(
        Case{"ExponentIsPartOfTheNumber", "select 1.5e3, 2E-4, 1e+2, .5e1 from t",
             "SELECT 1.5e3, 2E-4, 1e+2, .5e1 FROM t"},
        Case{"AliasAfterAnExponent", "select 1.5e3 e3 from t", "SELECT 1.5e3 AS e3 FROM t"},
        Case{"PointBeforeALogicalOperator", "select x from t where a=1.AND.b=2.OR.c=3.",
             "SELECT x FROM t WHERE a = 1 AND b = 2 OR c = 3."},
        Case{"DigitLeadingNamesStayNames", "select 1e3x from 2010e1_t",
             "SELECT \"1e3x\" FROM \"2010e1_t\""}),
    caseName);

// TOP n may appear before or after the select list and is moved to LIMIT n at the very end, after
// ORDER BY. In a union member it is instead wrapped as SELECT * FROM (... LIMIT 1), so the limit
// binds to that member and the trailing ORDER BY stays with the union.
INSTANTIATE_TEST_SUITE_P(
    Top, Rewrite,
    ::testing::Values(
        Case{"TopAfterListWithDistinct",
             "select distinct XKZYMC,PZSJ PZSJ TOP 4 from p_XWD b1  where  XWSQD='x' ORDER BY "
             "XKZYMC,xh ",
             "SELECT DISTINCT XKZYMC, PZSJ AS PZSJ FROM p_XWD b1 WHERE XWSQD = 'x' "
             "ORDER BY XKZYMC COLLATE GBK, xh COLLATE GBK LIMIT 4"},
        Case{"TopAfterAlias",
             "select xh,ALLTRIM(zsh)+';'+ALLTRIM(hjsj) as hjmc top 7 from t b1 ORDER BY XH",
             "SELECT xh, fox_add(fox_add(ALLTRIM(zsh), ';'), ALLTRIM(hjsj)) AS hjmc FROM t b1 "
             "ORDER BY XH COLLATE GBK LIMIT 7"},
        Case{"TopBeforeList", "select top 2 a from t order by 1 desc",
             "SELECT a FROM t ORDER BY 1 COLLATE GBK DESC LIMIT 2"},
        Case{"TopInAUnionMember", "select a top 1 from t union select a from u order by a",
             "SELECT * FROM (SELECT a FROM t LIMIT 1) UNION SELECT a FROM u "
             "ORDER BY a COLLATE GBK"}),
    caseName);

// INSERT, UPDATE and DELETE get the same normalising: upper-case keywords, ", " separators, :name
// parameters left as written, and digit-leading table names quoted in outer and nested statements
// alike.
INSTANTIATE_TEST_SUITE_P(
    Statements, Rewrite,
    ::testing::Values(
        Case{"InsertWithParameters", "insert into temp_xkshDR1(state,xh) values (:state,:xh)",
             "INSERT INTO temp_xkshDR1 (state, xh) VALUES (:state, :xh)"},
        Case{"UpdateWithParameters", "update xt_recent set rq=:rq,LHXX=:lhxx where xmbh=:xmbh ",
             "UPDATE xt_recent SET rq = :rq, LHXX = :lhxx WHERE xmbh = :xmbh"},
        Case{"DeleteWithDigitLeadingNames",
             "delete from 2010_10001_T where dtrnm in (select dtrnm from 2010_10001_F where "
             "sfdtr<>1)",
             "DELETE FROM \"2010_10001_T\" WHERE dtrnm IN (SELECT dtrnm FROM \"2010_10001_F\" "
             "WHERE sfdtr <> 1)"},
        Case{"DistinctAliasStar", "select distinct xk.* from  temp_xkshdr xk  ",
             "SELECT DISTINCT xk.* FROM temp_xkshdr xk"}),
    caseName);

// Besides the text, translate reports kind, tables, singleTable, baseTable and rowidAppended.
TEST(Translate, TablesAndLiveness) {
    auto t = foxsql::translate("select distinct xmbh,xmlb from xm_gg_bh bh,xm_gg_lb lb where "
                               "bh.xmlbm=lb.xmlbm and x in (select y from XM_GG_BH)");
    EXPECT_EQ(t.kind, foxsql::Kind::Select);
    // Tables are listed in order of first appearance with their first spelling; XM_GG_BH in the
    // sub-select is not added again, so names are matched without regard to case.
    EXPECT_EQ(t.tables, (std::vector<std::string>{"xm_gg_bh", "xm_gg_lb"}));
    EXPECT_FALSE(t.singleTable);

    // With {true} passed and exactly one table in the outer FROM, rowid AS __recno is appended to
    // the select list. A table named only in a WHERE sub-select does not clear singleTable, but it
    // is still listed in tables. baseTable is the bare name, without the alias b1.
    t = foxsql::translate("select * from T1 b1 where a in (select a from T2)", {true});
    EXPECT_TRUE(t.singleTable);
    EXPECT_EQ(t.baseTable, "T1");
    EXPECT_TRUE(t.rowidAppended);
    EXPECT_EQ(t.sql, "SELECT *, rowid AS __recno FROM T1 b1 WHERE a IN (SELECT a FROM T2)");
    EXPECT_EQ(t.tables, (std::vector<std::string>{"T1", "T2"}));

    // not live: aggregate, grouping, distinct, union, sub-select in FROM
    for (const char* sql :
         {"select count(*) from t", "select a from t group by a", "select distinct a from t",
          "select a from t union select a from u", "select a from (select a from t) x",
          "select a from t left join u on t.k=u.k"}) {
        // Each form here, a LEFT JOIN included, must leave the statement without the rowid column
        // even with {true} passed.
        auto r = foxsql::translate(sql, {true});
        EXPECT_FALSE(r.singleTable) << sql;
        EXPECT_FALSE(r.rowidAppended) << sql;
        // Checking the text as well catches an appended __recno even when the flag reads false.
        EXPECT_EQ(r.sql.find("__recno"), std::string::npos) << sql;
    }

    // Called without the options argument; baseTable is the UPDATE target, singleTable stays false
    // and tables holds both the target and the sub-select's table.
    t = foxsql::translate("update T set a=1 where b in (select b from U)");
    EXPECT_EQ(t.kind, foxsql::Kind::Update);
    EXPECT_EQ(t.baseTable, "T");
    EXPECT_FALSE(t.singleTable);
    EXPECT_EQ(t.tables, (std::vector<std::string>{"T", "U"}));
    EXPECT_EQ(foxsql::translate("insert into X (a) values (1)").kind, foxsql::Kind::Insert);
    EXPECT_EQ(foxsql::translate("DELETE FROM x").kind, foxsql::Kind::Delete);
}

TEST(Translate, OnlyTheDialectsStatementsAreAccepted) {
    // Surrounding spaces and the trailing semicolon are dropped, inner runs of spaces are
    // collapsed and the text is lower-cased into setCommand, and sql is left empty.
    auto t = foxsql::translate("  SET  NULL   Off ;");
    EXPECT_EQ(t.kind, foxsql::Kind::Set);
    EXPECT_EQ(t.setCommand, "null off");
    EXPECT_TRUE(t.sql.empty());

    for (const char* refused : {" create table x (a text);\n",
                                "drop table x",
                                "alter table x add b",
                                "vacuum",
                                "vacuum into '/tmp/x.db'",
                                "attach database '/tmp/y.db' as y",
                                "detach y",
                                "pragma writable_schema=1",
                                "with c(x) as (select 1) select x from c",
                                "begin",
                                "commit",
                                "replace into x values (1)",
                                "reindex",
                                "analyze",
                                "explain select 1",
                                "set null on",
                                "set ansi off",
                                "set",
                                "(select a from t)",
                                "'text'"}) {
        // If translate returns, ADD_FAILURE records a non-fatal failure and the loop goes on to
        // the next input. Any exception other than foxsql::Error escapes the loop and fails the
        // whole test.
        try {
            foxsql::translate(refused);
            ADD_FAILURE() << "accepted: " << refused;
        } catch (const foxsql::Error& e) {
            // rfind with start position 0 can only match at the beginning, so it returns 0 just
            // when the message starts with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("Statement not allowed: ", 0), 0u)
                << refused << " -> " << e.what();
        }
    }
}

TEST(Translate, RejectsGarbageWithAMessage) {
    // Malformed input only needs some non-empty message. This covers a second statement after a
    // semicolon, more than one alias, a repeated TOP, and unterminated quotes or parentheses.
    for (const char* bad : {"",
                            "   ",
                            "select",
                            "select a from",
                            "select a from t where",
                            "select 'abc",
                            "select a from t where a = \"x",
                            "select (a from t",
                            "select a from t)",
                            "select a from t; drop table t",
                            "select a b c from t",
                            "update t set a",
                            "insert into t (a values (1)",
                            "select a from t where a in (1,",
                            "select a top x from t",
                            "select ` from t",
                            "delete t",
                            "select a from t order",
                            "select from t",
                            "select a from t where a is 1",
                            "select a top 1 top 2 from t",
                            "select a from t where ."}) {
        try {
            foxsql::translate(bad);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const foxsql::Error& e) {
            EXPECT_NE(std::string(e.what()), "") << bad;
        }
    }
    try {
        foxsql::translate("select a from t where b = = 1");
        ADD_FAILURE();
    } catch (const foxsql::Error& e) {
        // For a doubled operator the message is exact and quotes the token where parsing stopped.
        EXPECT_EQ(std::string(e.what()), "Syntax error near '='.");
    }
    // The explicit length keeps the embedded NUL inside the view rather than ending the text at
    // it, so translate must reject the raw byte.
    EXPECT_THROW(foxsql::translate(std::string_view("select 'a\0' from t", 19)), foxsql::Error);
    // deep nesting is refused, not a stack overflow
    std::string deep = "select " + std::string(100000, '(') + "1" + std::string(100000, ')');
    // The parentheses are balanced, so this input is valid syntax and the throw can only come from
    // a limit on nesting depth.
    EXPECT_THROW(foxsql::translate(deep), foxsql::Error);
    std::string minus = "select " + std::string(100000, '-') + "1";
    // Stacked unary minuses nest just as deeply without any brackets, so the depth limit must
    // cover unary operators too, while the short "- -1" above is still accepted.
    EXPECT_THROW(foxsql::translate(minus), foxsql::Error);
}

} // namespace
