/* The grammar of the engine script language.
 *
 * The build generates the parser (ScriptGrammar.cpp in the build folder)
 * from this file with bison; nothing generated is kept in the tree.
 *
 * Every action hands its production number and right-hand values to the
 * GrammarActions object; the numbers are part of that interface. */

%code requires {
#include "script/compiler/ScriptGrammar.h"
#include "script/compiler/ScriptScanner.h"

namespace vexel::kernel::grammar {
struct ParseContext {
    ScriptScanner& scanner;
    GrammarActions& actions;
};
}  // namespace vexel::kernel::grammar
}

%code {
#include <cstring>
#include <new>
#include <stdexcept>

#include "script/compiler/ScriptTokens.h"

namespace vexel::kernel::grammar {
int yylex(ParseItem* value, ParseContext& context);
void yyerror(ParseContext& context, const char* message);
bool runAction(ParseContext& context, int rule, ParseItem* rhs, int count, ParseItem& result);
}  // namespace vexel::kernel::grammar

using vexel::kernel::grammar::yylex;
using vexel::kernel::grammar::yyerror;

#define ACTION(rule, result, first, count)                                                                 \
    do {                                                                                             \
        if (!vexel::kernel::grammar::runAction(context, rule, first, count, result)) YYABORT;        \
    } while (0)
}

%define api.pure full
%define api.value.type {vexel::kernel::ParseItem}
%define api.prefix {script_yy}
%parse-param {vexel::kernel::grammar::ParseContext& context}
%lex-param {vexel::kernel::grammar::ParseContext& context}
%destructor { vexel::kernel::releaseParseItem($$); } <>

%token ELSE 258 FOR 259 IF 260 INT 261 FLOAT 262 STRING 263 OBJECT 264 DO 265 WHILE 266
%token ANDAND 267 EQ 268 NE 269 GE 270 LE 271 OROR 272
%token IDENTIFIER 273 INT_LITERAL 274 FLOAT_LITERAL 275 STRING_LITERAL 276
%token BREAK 277 CONTINUE 278
%token VEC2 280 VEC3 281 VEC4 282 MAT22 283 MAT33 284 MAT44 285
%token SHL 286 SHR 287 VOID 288 RETURN 289 INC 290 DEC 291 SUSPEND 292 NULL_KEYWORD 293
%token ADD_ASSIGN 294 SUB_ASSIGN 295 MUL_ASSIGN 296 DIV_ASSIGN 297 OR_ASSIGN 298 AND_ASSIGN 299
%token XOR_ASSIGN 300 SHL_ASSIGN 301 SHR_ASSIGN 302 MOD_ASSIGN 303
%token NEW 304 ARRAYSIZE 305 RESIZEARRAY 306

%left ANDAND OROR
%left EQ NE '<' '>' LE GE
%left '+' '-'
%left '|' '&' '^'
%left '*' '/'
%left SHL SHR
%left '%'

%precedence THEN
%precedence ELSE

/* The one conflict: a ";" after a control statement nested as the body of
 * another belongs to the inner one (shift). */
%expect 1

%start script_root

%%

script_root
    : %empty                                            { ACTION(1, $$, nullptr, 0); }
    | function_list                                     { ACTION(2, $$, &$1, 1); }
    ;
function_list
    : function_definition                               { ACTION(3, $$, &$1, 1); }
    | function_list function_definition                 { ACTION(4, $$, &$1, 2); }
    ;
function_header
    : type_spec IDENTIFIER '(' param_list_opt ')'       { ACTION(5, $$, &$1, 5); }
    ;
function_definition
    : function_header '{' stmt_list_opt '}'             { ACTION(6, $$, &$1, 4); }
    ;
type_spec
    : INT                                               { ACTION(7, $$, &$1, 1); }
    | FLOAT                                             { ACTION(8, $$, &$1, 1); }
    | STRING                                            { ACTION(9, $$, &$1, 1); }
    | VEC2                                              { ACTION(10, $$, &$1, 1); }
    | VEC3                                              { ACTION(11, $$, &$1, 1); }
    | VEC4                                              { ACTION(12, $$, &$1, 1); }
    | MAT22                                             { ACTION(13, $$, &$1, 1); }
    | MAT33                                             { ACTION(14, $$, &$1, 1); }
    | MAT44                                             { ACTION(15, $$, &$1, 1); }
    | OBJECT                                            { ACTION(16, $$, &$1, 1); }
    | VOID                                              { ACTION(17, $$, &$1, 1); }
    | name_ref                                          { ACTION(18, $$, &$1, 1); }
    ;
param_list_opt
    : %empty                                            { ACTION(19, $$, nullptr, 0); }
    | param_list                                        { ACTION(20, $$, &$1, 1); }
    ;
param_list
    : param                                             { ACTION(21, $$, &$1, 1); }
    | param_list ',' param                              { ACTION(22, $$, &$1, 3); }
    ;
param
    : type_spec IDENTIFIER                              { ACTION(23, $$, &$1, 2); }
    | type_spec IDENTIFIER '[' ']'                      { ACTION(24, $$, &$1, 4); }
    ;

block_stmt
    : block_open stmt_list_opt block_close              { ACTION(25, $$, &$1, 3); }
    ;
block_open
    : '{'                                               { ACTION(26, $$, &$1, 1); }
    ;
block_close
    : '}'                                               { ACTION(27, $$, &$1, 1); }
    ;
stmt_list_opt
    : %empty                                            { ACTION(28, $$, nullptr, 0); }
    | stmt_list                                         { ACTION(29, $$, &$1, 1); }
    ;
stmt_list
    : block_stmt                                        { ACTION(30, $$, &$1, 1); }
    | stmt                                              { ACTION(31, $$, &$1, 1); }
    | decl_stmt                                         { ACTION(32, $$, &$1, 1); }
    | stmt_list block_stmt                              { ACTION(33, $$, &$1, 2); }
    | stmt_list stmt                                    { ACTION(34, $$, &$1, 2); }
    | stmt_list decl_stmt                               { ACTION(35, $$, &$1, 2); }
    ;
decl_stmt
    : decl ';'                                          { ACTION(36, $$, &$1, 2); }
    ;
decl
    : declarator                                        { ACTION(37, $$, &$1, 1); }
    | declarator '=' expr                               { ACTION(38, $$, &$1, 3); }
    ;
declarator
    : type_spec IDENTIFIER                              { ACTION(39, $$, &$1, 2); }
    | type_spec IDENTIFIER '[' ']'                      { ACTION(40, $$, &$1, 4); }
    | type_spec IDENTIFIER '[' INT_LITERAL ']'          { ACTION(41, $$, &$1, 5); }
    ;
stmt
    : simple_stmt ';'                                   { ACTION(42, $$, &$1, 2); }
    | call_expr ';'                                     { ACTION(43, $$, &$1, 2); }
    | control_stmt                                      { ACTION(44, $$, &$1, 1); }
    | control_stmt ';'                                  { ACTION(45, $$, &$1, 2); }
    ;
control_stmt
    : IF '(' expr ')' body_stmt %prec THEN              { ACTION(46, $$, &$1, 5); }
    | IF '(' expr ')' body_stmt ELSE body_stmt          { ACTION(47, $$, &$1, 7); }
    | for_keyword '(' for_init ';' for_condition ';' for_step ')' body_stmt
                                                        { ACTION(48, $$, &$1, 9); }
    | WHILE '(' expr ')' body_stmt                      { ACTION(49, $$, &$1, 5); }
    | DO body_stmt WHILE '(' expr ')' ';'               { ACTION(50, $$, &$1, 7); }
    ;
for_keyword
    : FOR                                               { ACTION(51, $$, &$1, 1); }
    ;
simple_stmt
    : postfix_expr '=' expr                             { ACTION(52, $$, &$1, 3); }
    | postfix_expr ADD_ASSIGN expr                      { ACTION(53, $$, &$1, 3); }
    | postfix_expr SUB_ASSIGN expr                      { ACTION(54, $$, &$1, 3); }
    | postfix_expr MUL_ASSIGN expr                      { ACTION(55, $$, &$1, 3); }
    | postfix_expr DIV_ASSIGN expr                      { ACTION(56, $$, &$1, 3); }
    | postfix_expr OR_ASSIGN expr                       { ACTION(57, $$, &$1, 3); }
    | postfix_expr AND_ASSIGN expr                      { ACTION(58, $$, &$1, 3); }
    | postfix_expr XOR_ASSIGN expr                      { ACTION(59, $$, &$1, 3); }
    | postfix_expr SHL_ASSIGN expr                      { ACTION(60, $$, &$1, 3); }
    | postfix_expr SHR_ASSIGN expr                      { ACTION(61, $$, &$1, 3); }
    | postfix_expr MOD_ASSIGN expr                      { ACTION(62, $$, &$1, 3); }
    | BREAK                                             { ACTION(63, $$, &$1, 1); }
    | CONTINUE                                          { ACTION(64, $$, &$1, 1); }
    | INC postfix_expr                                  { ACTION(65, $$, &$1, 2); }
    | postfix_expr INC                                  { ACTION(66, $$, &$1, 2); }
    | DEC postfix_expr                                  { ACTION(67, $$, &$1, 2); }
    | postfix_expr DEC                                  { ACTION(68, $$, &$1, 2); }
    | RETURN                                            { ACTION(69, $$, &$1, 1); }
    | RETURN expr                                       { ACTION(70, $$, &$1, 2); }
    ;
for_condition
    : %empty                                            { ACTION(71, $$, nullptr, 0); }
    | expr                                              { ACTION(72, $$, &$1, 1); }
    ;
for_init
    : %empty                                            { ACTION(73, $$, nullptr, 0); }
    | simple_stmt                                       { ACTION(74, $$, &$1, 1); }
    | decl                                              { ACTION(75, $$, &$1, 1); }
    ;
for_step
    : %empty                                            { ACTION(76, $$, nullptr, 0); }
    | simple_stmt                                       { ACTION(77, $$, &$1, 1); }
    ;
body_stmt
    : stmt                                              { ACTION(78, $$, &$1, 1); }
    | block_stmt                                        { ACTION(79, $$, &$1, 1); }
    ;
name_ref
    : IDENTIFIER                                        { ACTION(80, $$, &$1, 1); }
    ;

expr
    : expr '+' expr                                     { ACTION(81, $$, &$1, 3); }
    | expr '-' expr                                     { ACTION(82, $$, &$1, 3); }
    | expr '*' expr                                     { ACTION(83, $$, &$1, 3); }
    | expr '/' expr                                     { ACTION(84, $$, &$1, 3); }
    | expr '%' expr                                     { ACTION(85, $$, &$1, 3); }
    | expr '|' expr                                     { ACTION(86, $$, &$1, 3); }
    | expr '&' expr                                     { ACTION(87, $$, &$1, 3); }
    | expr '^' expr                                     { ACTION(88, $$, &$1, 3); }
    | expr SHR expr                                     { ACTION(89, $$, &$1, 3); }
    | expr SHL expr                                     { ACTION(90, $$, &$1, 3); }
    | expr EQ expr                                      { ACTION(91, $$, &$1, 3); }
    | expr NE expr                                      { ACTION(92, $$, &$1, 3); }
    | expr GE expr                                      { ACTION(93, $$, &$1, 3); }
    | expr LE expr                                      { ACTION(94, $$, &$1, 3); }
    | expr '>' expr                                     { ACTION(95, $$, &$1, 3); }
    | expr '<' expr                                     { ACTION(96, $$, &$1, 3); }
    | expr ANDAND expr                                  { ACTION(97, $$, &$1, 3); }
    | expr OROR expr                                    { ACTION(98, $$, &$1, 3); }
    | unary_expr                                        { ACTION(99, $$, &$1, 1); }
    ;
unary_expr
    : '-' unary_expr                                    { ACTION(100, $$, &$1, 2); }
    | '!' unary_expr                                    { ACTION(101, $$, &$1, 2); }
    | '~' unary_expr                                    { ACTION(102, $$, &$1, 2); }
    | INC postfix_expr                                  { ACTION(103, $$, &$1, 2); }
    | postfix_expr INC                                  { ACTION(104, $$, &$1, 2); }
    | DEC postfix_expr                                  { ACTION(105, $$, &$1, 2); }
    | postfix_expr DEC                                  { ACTION(106, $$, &$1, 2); }
    | postfix_expr                                      { ACTION(107, $$, &$1, 1); }
    ;
postfix_expr
    : INT_LITERAL                                       { ACTION(108, $$, &$1, 1); }
    | FLOAT_LITERAL                                     { ACTION(109, $$, &$1, 1); }
    | STRING_LITERAL                                    { ACTION(110, $$, &$1, 1); }
    | array_literal                                     { ACTION(111, $$, &$1, 1); }
    | NULL_KEYWORD                                      { ACTION(112, $$, &$1, 1); }
    | name_ref                                          { ACTION(113, $$, &$1, 1); }
    | postfix_expr '[' expr ']'                         { ACTION(114, $$, &$1, 4); }
    | postfix_expr '[' expr ',' expr ']'                { ACTION(115, $$, &$1, 6); }
    | postfix_expr '.' name_ref                         { ACTION(116, $$, &$1, 3); }
    | '(' expr ')'                                      { ACTION(117, $$, &$1, 3); }
    | call_expr                                         { ACTION(118, $$, &$1, 1); }
    ;
array_literal
    : '[' element_list ']'                              { ACTION(119, $$, &$1, 3); }
    ;
element_list
    : expr                                              { ACTION(120, $$, &$1, 1); }
    | element_list ',' expr                             { ACTION(121, $$, &$1, 3); }
    ;
call_expr
    : INT '(' expr ')'                                  { ACTION(122, $$, &$1, 4); }
    | FLOAT '(' expr ')'                                { ACTION(123, $$, &$1, 4); }
    | STRING '(' expr ')'                               { ACTION(124, $$, &$1, 4); }
    | VEC2 '(' expr ')'                                 { ACTION(125, $$, &$1, 4); }
    | VEC3 '(' expr ')'                                 { ACTION(126, $$, &$1, 4); }
    | VEC4 '(' expr ')'                                 { ACTION(127, $$, &$1, 4); }
    | MAT22 '(' expr ')'                                { ACTION(128, $$, &$1, 4); }
    | MAT33 '(' expr ')'                                { ACTION(129, $$, &$1, 4); }
    | MAT44 '(' expr ')'                                { ACTION(130, $$, &$1, 4); }
    | OBJECT '(' expr ')'                               { ACTION(131, $$, &$1, 4); }
    | ARRAYSIZE '(' expr ')'                            { ACTION(132, $$, &$1, 4); }
    | RESIZEARRAY '(' expr ',' expr ')'                 { ACTION(133, $$, &$1, 6); }
    | NEW IDENTIFIER '(' expr ')'                       { ACTION(134, $$, &$1, 5); }
    | NEW IDENTIFIER                                    { ACTION(135, $$, &$1, 2); }
    | command_call                                      { ACTION(136, $$, &$1, 1); }
    | IDENTIFIER '(' arg_list_opt ')'                   { ACTION(137, $$, &$1, 4); }
    ;
arg_list_opt
    : %empty                                            { ACTION(138, $$, nullptr, 0); }
    | arg_list                                          { ACTION(139, $$, &$1, 1); }
    ;
arg_list
    : expr                                              { ACTION(140, $$, &$1, 1); }
    | arg_list ',' expr                                 { ACTION(141, $$, &$1, 3); }
    ;
command_call
    : postfix_expr '.' name_ref '(' arg_list_opt ')'    { ACTION(142, $$, &$1, 6); }
    ;

%%

namespace vexel::kernel::grammar {

int yylex(ParseItem* value, ParseContext& context) {
    ScriptScanner& scanner = context.scanner;
    *value = ParseItem::none();
    int32_t token = 0;
    try {
        token = scanner.nextToken();
        switch (token) {
        case kTokIntLiteral:
            value->kind = ParseItem::Kind::Int;
            value->intValue = scanner.value().intValue;
            break;
        case kTokFloatLiteral:
            value->kind = ParseItem::Kind::Float;
            value->floatValue = scanner.value().floatValue;
            break;
        case kTokIdentifier:
        case kTokStringLiteral:
            value->text = new std::string(std::move(scanner.value().text));
            value->kind = ParseItem::Kind::Text;
            break;
        default:
            break;
        }
    } catch (const std::bad_alloc&) {
        // Ends the input; the parser then reports the script as incomplete.
        context.actions.reportParseError("out of memory");
        return 0;
    }
    return token;
}

void yyerror(ParseContext& context, const char* message) {
    // The generator's texts for the two failures it knows.
    if (std::strcmp(message, "memory exhausted") == 0)
        context.actions.reportParseError("parser stack overflow");
    else
        context.actions.reportParseError("parse error");
}

bool runAction(ParseContext& context, int rule, ParseItem* rhs, int count, ParseItem& result) {
    result = ParseItem::none();
    try {
        if (context.actions.reduce(rule, count > 0 ? rhs : nullptr, count, result)) return true;
        // The parse stops here; a value the action left would be lost.
        releaseParseItem(result);
        return false;
    } catch (const std::bad_alloc&) {
        context.actions.reportParseError("out of memory");
    } catch (const std::exception& error) {
        context.actions.reportParseError(error.what());
    }
    // The action may have released some of its values already; whatever it
    // still holds stays unreleased rather than released twice.
    result = ParseItem::none();
    return false;
}

}  // namespace vexel::kernel::grammar

namespace vexel::kernel {

void releaseParseItem(ParseItem& item) {
    if (item.kind == ParseItem::Kind::Text)
        delete item.text;
    else if (item.kind == ParseItem::Kind::Value)
        delete item.value;
    item = ParseItem::none();
}

int parseScript(ScriptScanner& scanner, GrammarActions& actions) {
    grammar::ParseContext context{scanner, actions};
    return script_yyparse(context);
}

}  // namespace vexel::kernel
