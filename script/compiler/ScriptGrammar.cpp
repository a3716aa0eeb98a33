/* A Bison parser, made by GNU Bison 3.8.2.  */

/* Bison implementation for Yacc-like parsers in C

   Copyright (C) 1984, 1989-1990, 2000-2015, 2018-2021 Free Software Foundation,
   Inc.

   This program is free software: you can redistribute it and/or modify
   it under the terms of the GNU General Public License as published by
   the Free Software Foundation, either version 3 of the License, or
   (at your option) any later version.

   This program is distributed in the hope that it will be useful,
   but WITHOUT ANY WARRANTY; without even the implied warranty of
   MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the
   GNU General Public License for more details.

   You should have received a copy of the GNU General Public License
   along with this program.  If not, see <https://www.gnu.org/licenses/>.  */

/* As a special exception, you may create a larger work that contains
   part or all of the Bison parser skeleton and distribute that work
   under terms of your choice, so long as that work isn't itself a
   parser generator using the skeleton or a modified version thereof
   as a parser skeleton.  Alternatively, if you modify or redistribute
   the parser skeleton itself, you may (at your option) remove this
   special exception, which will cause the skeleton and the resulting
   Bison output files to be licensed under the GNU General Public
   License without this special exception.

   This special exception was added by the Free Software Foundation in
   version 2.2 of Bison.  */

/* C LALR(1) parser skeleton written by Richard Stallman, by
   simplifying the original so-called "semantic" parser.  */

/* DO NOT RELY ON FEATURES THAT ARE NOT DOCUMENTED in the manual,
   especially those whose name start with YY_ or yy_.  They are
   private implementation details that can be changed or removed.  */

/* All symbols defined below should begin with yy or YY, to avoid
   infringing on user name space.  This should be done even for local
   variables, as they might otherwise be expanded by user macros.
   There are some unavoidable exceptions within include files to
   define necessary library symbols; they are noted "INFRINGES ON
   USER NAME SPACE" below.  */

/* Identify Bison output, and Bison version.  */
#define YYBISON 30802

/* Bison version string.  */
#define YYBISON_VERSION "3.8.2"

/* Skeleton name.  */
#define YYSKELETON_NAME "yacc.c"

/* Pure parsers.  */
#define YYPURE 2

/* Push parsers.  */
#define YYPUSH 0

/* Pull parsers.  */
#define YYPULL 1

/* Substitute the type names.  */
#define YYSTYPE         SCRIPT_YYSTYPE
/* Substitute the variable and function names.  */
#define yyparse         script_yyparse
#define yylex           script_yylex
#define yyerror         script_yyerror
#define yydebug         script_yydebug
#define yynerrs         script_yynerrs


# ifndef YY_CAST
#  ifdef __cplusplus
#   define YY_CAST(Type, Val) static_cast<Type> (Val)
#   define YY_REINTERPRET_CAST(Type, Val) reinterpret_cast<Type> (Val)
#  else
#   define YY_CAST(Type, Val) ((Type) (Val))
#   define YY_REINTERPRET_CAST(Type, Val) ((Type) (Val))
#  endif
# endif
# ifndef YY_NULLPTR
#  if defined __cplusplus
#   if 201103L <= __cplusplus
#    define YY_NULLPTR nullptr
#   else
#    define YY_NULLPTR 0
#   endif
#  else
#   define YY_NULLPTR ((void*)0)
#  endif
# endif


/* Debug traces.  */
#ifndef SCRIPT_YYDEBUG
# if defined YYDEBUG
#if YYDEBUG
#   define SCRIPT_YYDEBUG 1
#  else
#   define SCRIPT_YYDEBUG 0
#  endif
# else /* ! defined YYDEBUG */
#  define SCRIPT_YYDEBUG 0
# endif /* ! defined YYDEBUG */
#endif  /* ! defined SCRIPT_YYDEBUG */
#if SCRIPT_YYDEBUG
extern int script_yydebug;
#endif
/* "%code requires" blocks.  */

#include "script/compiler/ScriptGrammar.h"
#include "script/compiler/ScriptScanner.h"

namespace vexel::kernel::grammar {
struct ParseContext {
    ScriptScanner& scanner;
    GrammarActions& actions;
};
}  // namespace vexel::kernel::grammar


/* Token kinds.  */
#ifndef SCRIPT_YYTOKENTYPE
# define SCRIPT_YYTOKENTYPE
  enum script_yytokentype
  {
    SCRIPT_YYEMPTY = -2,
    SCRIPT_YYEOF = 0,              /* "end of file"  */
    SCRIPT_YYerror = 256,          /* error  */
    SCRIPT_YYUNDEF = 307,          /* "invalid token"  */
    ELSE = 258,                    /* ELSE  */
    FOR = 259,                     /* FOR  */
    IF = 260,                      /* IF  */
    INT = 261,                     /* INT  */
    FLOAT = 262,                   /* FLOAT  */
    STRING = 263,                  /* STRING  */
    OBJECT = 264,                  /* OBJECT  */
    DO = 265,                      /* DO  */
    WHILE = 266,                   /* WHILE  */
    ANDAND = 267,                  /* ANDAND  */
    EQ = 268,                      /* EQ  */
    NE = 269,                      /* NE  */
    GE = 270,                      /* GE  */
    LE = 271,                      /* LE  */
    OROR = 272,                    /* OROR  */
    IDENTIFIER = 273,              /* IDENTIFIER  */
    INT_LITERAL = 274,             /* INT_LITERAL  */
    FLOAT_LITERAL = 275,           /* FLOAT_LITERAL  */
    STRING_LITERAL = 276,          /* STRING_LITERAL  */
    BREAK = 277,                   /* BREAK  */
    CONTINUE = 278,                /* CONTINUE  */
    VEC2 = 280,                    /* VEC2  */
    VEC3 = 281,                    /* VEC3  */
    VEC4 = 282,                    /* VEC4  */
    MAT22 = 283,                   /* MAT22  */
    MAT33 = 284,                   /* MAT33  */
    MAT44 = 285,                   /* MAT44  */
    SHL = 286,                     /* SHL  */
    SHR = 287,                     /* SHR  */
    VOID = 288,                    /* VOID  */
    RETURN = 289,                  /* RETURN  */
    INC = 290,                     /* INC  */
    DEC = 291,                     /* DEC  */
    SUSPEND = 292,                 /* SUSPEND  */
    NULL_KEYWORD = 293,            /* NULL_KEYWORD  */
    ADD_ASSIGN = 294,              /* ADD_ASSIGN  */
    SUB_ASSIGN = 295,              /* SUB_ASSIGN  */
    MUL_ASSIGN = 296,              /* MUL_ASSIGN  */
    DIV_ASSIGN = 297,              /* DIV_ASSIGN  */
    OR_ASSIGN = 298,               /* OR_ASSIGN  */
    AND_ASSIGN = 299,              /* AND_ASSIGN  */
    XOR_ASSIGN = 300,              /* XOR_ASSIGN  */
    SHL_ASSIGN = 301,              /* SHL_ASSIGN  */
    SHR_ASSIGN = 302,              /* SHR_ASSIGN  */
    MOD_ASSIGN = 303,              /* MOD_ASSIGN  */
    NEW = 304,                     /* NEW  */
    ARRAYSIZE = 305,               /* ARRAYSIZE  */
    RESIZEARRAY = 306,             /* RESIZEARRAY  */
    THEN = 308                     /* THEN  */
  };
  typedef enum script_yytokentype script_yytoken_kind_t;
#endif

/* Value type.  */
#if ! defined SCRIPT_YYSTYPE && ! defined SCRIPT_YYSTYPE_IS_DECLARED
typedef vexel::kernel::ParseItem SCRIPT_YYSTYPE;
# define SCRIPT_YYSTYPE_IS_TRIVIAL 1
# define SCRIPT_YYSTYPE_IS_DECLARED 1
#endif




int script_yyparse (vexel::kernel::grammar::ParseContext& context);



/* Symbol kind.  */
enum yysymbol_kind_t
{
  YYSYMBOL_YYEMPTY = -2,
  YYSYMBOL_YYEOF = 0,                      /* "end of file"  */
  YYSYMBOL_YYerror = 1,                    /* error  */
  YYSYMBOL_YYUNDEF = 2,                    /* "invalid token"  */
  YYSYMBOL_ELSE = 3,                       /* ELSE  */
  YYSYMBOL_FOR = 4,                        /* FOR  */
  YYSYMBOL_IF = 5,                         /* IF  */
  YYSYMBOL_INT = 6,                        /* INT  */
  YYSYMBOL_FLOAT = 7,                      /* FLOAT  */
  YYSYMBOL_STRING = 8,                     /* STRING  */
  YYSYMBOL_OBJECT = 9,                     /* OBJECT  */
  YYSYMBOL_DO = 10,                        /* DO  */
  YYSYMBOL_WHILE = 11,                     /* WHILE  */
  YYSYMBOL_ANDAND = 12,                    /* ANDAND  */
  YYSYMBOL_EQ = 13,                        /* EQ  */
  YYSYMBOL_NE = 14,                        /* NE  */
  YYSYMBOL_GE = 15,                        /* GE  */
  YYSYMBOL_LE = 16,                        /* LE  */
  YYSYMBOL_OROR = 17,                      /* OROR  */
  YYSYMBOL_IDENTIFIER = 18,                /* IDENTIFIER  */
  YYSYMBOL_INT_LITERAL = 19,               /* INT_LITERAL  */
  YYSYMBOL_FLOAT_LITERAL = 20,             /* FLOAT_LITERAL  */
  YYSYMBOL_STRING_LITERAL = 21,            /* STRING_LITERAL  */
  YYSYMBOL_BREAK = 22,                     /* BREAK  */
  YYSYMBOL_CONTINUE = 23,                  /* CONTINUE  */
  YYSYMBOL_VEC2 = 24,                      /* VEC2  */
  YYSYMBOL_VEC3 = 25,                      /* VEC3  */
  YYSYMBOL_VEC4 = 26,                      /* VEC4  */
  YYSYMBOL_MAT22 = 27,                     /* MAT22  */
  YYSYMBOL_MAT33 = 28,                     /* MAT33  */
  YYSYMBOL_MAT44 = 29,                     /* MAT44  */
  YYSYMBOL_SHL = 30,                       /* SHL  */
  YYSYMBOL_SHR = 31,                       /* SHR  */
  YYSYMBOL_VOID = 32,                      /* VOID  */
  YYSYMBOL_RETURN = 33,                    /* RETURN  */
  YYSYMBOL_INC = 34,                       /* INC  */
  YYSYMBOL_DEC = 35,                       /* DEC  */
  YYSYMBOL_SUSPEND = 36,                   /* SUSPEND  */
  YYSYMBOL_NULL_KEYWORD = 37,              /* NULL_KEYWORD  */
  YYSYMBOL_ADD_ASSIGN = 38,                /* ADD_ASSIGN  */
  YYSYMBOL_SUB_ASSIGN = 39,                /* SUB_ASSIGN  */
  YYSYMBOL_MUL_ASSIGN = 40,                /* MUL_ASSIGN  */
  YYSYMBOL_DIV_ASSIGN = 41,                /* DIV_ASSIGN  */
  YYSYMBOL_OR_ASSIGN = 42,                 /* OR_ASSIGN  */
  YYSYMBOL_AND_ASSIGN = 43,                /* AND_ASSIGN  */
  YYSYMBOL_XOR_ASSIGN = 44,                /* XOR_ASSIGN  */
  YYSYMBOL_SHL_ASSIGN = 45,                /* SHL_ASSIGN  */
  YYSYMBOL_SHR_ASSIGN = 46,                /* SHR_ASSIGN  */
  YYSYMBOL_MOD_ASSIGN = 47,                /* MOD_ASSIGN  */
  YYSYMBOL_NEW = 48,                       /* NEW  */
  YYSYMBOL_ARRAYSIZE = 49,                 /* ARRAYSIZE  */
  YYSYMBOL_RESIZEARRAY = 50,               /* RESIZEARRAY  */
  YYSYMBOL_51_ = 51,                       /* '<'  */
  YYSYMBOL_52_ = 52,                       /* '>'  */
  YYSYMBOL_53_ = 53,                       /* '+'  */
  YYSYMBOL_54_ = 54,                       /* '-'  */
  YYSYMBOL_55_ = 55,                       /* '|'  */
  YYSYMBOL_56_ = 56,                       /* '&'  */
  YYSYMBOL_57_ = 57,                       /* '^'  */
  YYSYMBOL_58_ = 58,                       /* '*'  */
  YYSYMBOL_59_ = 59,                       /* '/'  */
  YYSYMBOL_60_ = 60,                       /* '%'  */
  YYSYMBOL_THEN = 61,                      /* THEN  */
  YYSYMBOL_62_ = 62,                       /* '('  */
  YYSYMBOL_63_ = 63,                       /* ')'  */
  YYSYMBOL_64_ = 64,                       /* '{'  */
  YYSYMBOL_65_ = 65,                       /* '}'  */
  YYSYMBOL_66_ = 66,                       /* ','  */
  YYSYMBOL_67_ = 67,                       /* '['  */
  YYSYMBOL_68_ = 68,                       /* ']'  */
  YYSYMBOL_69_ = 69,                       /* ';'  */
  YYSYMBOL_70_ = 70,                       /* '='  */
  YYSYMBOL_71_ = 71,                       /* '!'  */
  YYSYMBOL_72_ = 72,                       /* '~'  */
  YYSYMBOL_73_ = 73,                       /* '.'  */
  YYSYMBOL_YYACCEPT = 74,                  /* $accept  */
  YYSYMBOL_script_root = 75,               /* script_root  */
  YYSYMBOL_function_list = 76,             /* function_list  */
  YYSYMBOL_function_header = 77,           /* function_header  */
  YYSYMBOL_function_definition = 78,       /* function_definition  */
  YYSYMBOL_type_spec = 79,                 /* type_spec  */
  YYSYMBOL_param_list_opt = 80,            /* param_list_opt  */
  YYSYMBOL_param_list = 81,                /* param_list  */
  YYSYMBOL_param = 82,                     /* param  */
  YYSYMBOL_block_stmt = 83,                /* block_stmt  */
  YYSYMBOL_block_open = 84,                /* block_open  */
  YYSYMBOL_block_close = 85,               /* block_close  */
  YYSYMBOL_stmt_list_opt = 86,             /* stmt_list_opt  */
  YYSYMBOL_stmt_list = 87,                 /* stmt_list  */
  YYSYMBOL_decl_stmt = 88,                 /* decl_stmt  */
  YYSYMBOL_decl = 89,                      /* decl  */
  YYSYMBOL_declarator = 90,                /* declarator  */
  YYSYMBOL_stmt = 91,                      /* stmt  */
  YYSYMBOL_control_stmt = 92,              /* control_stmt  */
  YYSYMBOL_for_keyword = 93,               /* for_keyword  */
  YYSYMBOL_simple_stmt = 94,               /* simple_stmt  */
  YYSYMBOL_for_condition = 95,             /* for_condition  */
  YYSYMBOL_for_init = 96,                  /* for_init  */
  YYSYMBOL_for_step = 97,                  /* for_step  */
  YYSYMBOL_body_stmt = 98,                 /* body_stmt  */
  YYSYMBOL_name_ref = 99,                  /* name_ref  */
  YYSYMBOL_expr = 100,                     /* expr  */
  YYSYMBOL_unary_expr = 101,               /* unary_expr  */
  YYSYMBOL_postfix_expr = 102,             /* postfix_expr  */
  YYSYMBOL_array_literal = 103,            /* array_literal  */
  YYSYMBOL_element_list = 104,             /* element_list  */
  YYSYMBOL_call_expr = 105,                /* call_expr  */
  YYSYMBOL_arg_list_opt = 106,             /* arg_list_opt  */
  YYSYMBOL_arg_list = 107,                 /* arg_list  */
  YYSYMBOL_command_call = 108              /* command_call  */
};
typedef enum yysymbol_kind_t yysymbol_kind_t;



/* Unqualified %code blocks.  */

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


#ifdef short
# undef short
#endif

/* On compilers that do not define __PTRDIFF_MAX__ etc., make sure
   <limits.h> and (if available) <stdint.h> are included
   so that the code can choose integer types of a good width.  */

#ifndef __PTRDIFF_MAX__
# include <limits.h> /* INFRINGES ON USER NAME SPACE */
# if defined __STDC_VERSION__ && 199901 <= __STDC_VERSION__
#  include <stdint.h> /* INFRINGES ON USER NAME SPACE */
#  define YY_STDINT_H
# endif
#endif

/* Narrow types that promote to a signed type and that can represent a
   signed or unsigned integer of at least N bits.  In tables they can
   save space and decrease cache pressure.  Promoting to a signed type
   helps avoid bugs in integer arithmetic.  */

#ifdef __INT_LEAST8_MAX__
typedef __INT_LEAST8_TYPE__ yytype_int8;
#elif defined YY_STDINT_H
typedef int_least8_t yytype_int8;
#else
typedef signed char yytype_int8;
#endif

#ifdef __INT_LEAST16_MAX__
typedef __INT_LEAST16_TYPE__ yytype_int16;
#elif defined YY_STDINT_H
typedef int_least16_t yytype_int16;
#else
typedef short yytype_int16;
#endif

/* Work around bug in HP-UX 11.23, which defines these macros
   incorrectly for preprocessor constants.  This workaround can likely
   be removed in 2023, as HPE has promised support for HP-UX 11.23
   (aka HP-UX 11i v2) only through the end of 2022; see Table 2 of
   <https://h20195.www2.hpe.com/V2/getpdf.aspx/4AA4-7673ENW.pdf>.  */
#ifdef __hpux
# undef UINT_LEAST8_MAX
# undef UINT_LEAST16_MAX
# define UINT_LEAST8_MAX 255
# define UINT_LEAST16_MAX 65535
#endif

#if defined __UINT_LEAST8_MAX__ && __UINT_LEAST8_MAX__ <= __INT_MAX__
typedef __UINT_LEAST8_TYPE__ yytype_uint8;
#elif (!defined __UINT_LEAST8_MAX__ && defined YY_STDINT_H \
       && UINT_LEAST8_MAX <= INT_MAX)
typedef uint_least8_t yytype_uint8;
#elif !defined __UINT_LEAST8_MAX__ && UCHAR_MAX <= INT_MAX
typedef unsigned char yytype_uint8;
#else
typedef short yytype_uint8;
#endif

#if defined __UINT_LEAST16_MAX__ && __UINT_LEAST16_MAX__ <= __INT_MAX__
typedef __UINT_LEAST16_TYPE__ yytype_uint16;
#elif (!defined __UINT_LEAST16_MAX__ && defined YY_STDINT_H \
       && UINT_LEAST16_MAX <= INT_MAX)
typedef uint_least16_t yytype_uint16;
#elif !defined __UINT_LEAST16_MAX__ && USHRT_MAX <= INT_MAX
typedef unsigned short yytype_uint16;
#else
typedef int yytype_uint16;
#endif

#ifndef YYPTRDIFF_T
# if defined __PTRDIFF_TYPE__ && defined __PTRDIFF_MAX__
#  define YYPTRDIFF_T __PTRDIFF_TYPE__
#  define YYPTRDIFF_MAXIMUM __PTRDIFF_MAX__
# elif defined PTRDIFF_MAX
#  ifndef ptrdiff_t
#   include <stddef.h> /* INFRINGES ON USER NAME SPACE */
#  endif
#  define YYPTRDIFF_T ptrdiff_t
#  define YYPTRDIFF_MAXIMUM PTRDIFF_MAX
# else
#  define YYPTRDIFF_T long
#  define YYPTRDIFF_MAXIMUM LONG_MAX
# endif
#endif

#ifndef YYSIZE_T
# ifdef __SIZE_TYPE__
#  define YYSIZE_T __SIZE_TYPE__
# elif defined size_t
#  define YYSIZE_T size_t
# elif defined __STDC_VERSION__ && 199901 <= __STDC_VERSION__
#  include <stddef.h> /* INFRINGES ON USER NAME SPACE */
#  define YYSIZE_T size_t
# else
#  define YYSIZE_T unsigned
# endif
#endif

#define YYSIZE_MAXIMUM                                  \
  YY_CAST (YYPTRDIFF_T,                                 \
           (YYPTRDIFF_MAXIMUM < YY_CAST (YYSIZE_T, -1)  \
            ? YYPTRDIFF_MAXIMUM                         \
            : YY_CAST (YYSIZE_T, -1)))

#define YYSIZEOF(X) YY_CAST (YYPTRDIFF_T, sizeof (X))


/* Stored state numbers (used for stacks). */
typedef yytype_int16 yy_state_t;

/* State numbers in computations.  */
typedef int yy_state_fast_t;

#ifndef YY_
# if defined YYENABLE_NLS && YYENABLE_NLS
#  if ENABLE_NLS
#   include <libintl.h> /* INFRINGES ON USER NAME SPACE */
#   define YY_(Msgid) dgettext ("bison-runtime", Msgid)
#  endif
# endif
# ifndef YY_
#  define YY_(Msgid) Msgid
# endif
#endif


#ifndef YY_ATTRIBUTE_PURE
# if defined __GNUC__ && 2 < __GNUC__ + (96 <= __GNUC_MINOR__)
#  define YY_ATTRIBUTE_PURE __attribute__ ((__pure__))
# else
#  define YY_ATTRIBUTE_PURE
# endif
#endif

#ifndef YY_ATTRIBUTE_UNUSED
# if defined __GNUC__ && 2 < __GNUC__ + (7 <= __GNUC_MINOR__)
#  define YY_ATTRIBUTE_UNUSED __attribute__ ((__unused__))
# else
#  define YY_ATTRIBUTE_UNUSED
# endif
#endif

/* Suppress unused-variable warnings by "using" E.  */
#if ! defined lint || defined __GNUC__
# define YY_USE(E) ((void) (E))
#else
# define YY_USE(E) /* empty */
#endif

/* Suppress an incorrect diagnostic about yylval being uninitialized.  */
#if defined __GNUC__ && ! defined __ICC && 406 <= __GNUC__ * 100 + __GNUC_MINOR__
# if __GNUC__ * 100 + __GNUC_MINOR__ < 407
#  define YY_IGNORE_MAYBE_UNINITIALIZED_BEGIN                           \
    _Pragma ("GCC diagnostic push")                                     \
    _Pragma ("GCC diagnostic ignored \"-Wuninitialized\"")
# else
#  define YY_IGNORE_MAYBE_UNINITIALIZED_BEGIN                           \
    _Pragma ("GCC diagnostic push")                                     \
    _Pragma ("GCC diagnostic ignored \"-Wuninitialized\"")              \
    _Pragma ("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
# endif
# define YY_IGNORE_MAYBE_UNINITIALIZED_END      \
    _Pragma ("GCC diagnostic pop")
#else
# define YY_INITIAL_VALUE(Value) Value
#endif
#ifndef YY_IGNORE_MAYBE_UNINITIALIZED_BEGIN
# define YY_IGNORE_MAYBE_UNINITIALIZED_BEGIN
# define YY_IGNORE_MAYBE_UNINITIALIZED_END
#endif
#ifndef YY_INITIAL_VALUE
# define YY_INITIAL_VALUE(Value) /* Nothing. */
#endif

#if defined __cplusplus && defined __GNUC__ && ! defined __ICC && 6 <= __GNUC__
# define YY_IGNORE_USELESS_CAST_BEGIN                          \
    _Pragma ("GCC diagnostic push")                            \
    _Pragma ("GCC diagnostic ignored \"-Wuseless-cast\"")
# define YY_IGNORE_USELESS_CAST_END            \
    _Pragma ("GCC diagnostic pop")
#endif
#ifndef YY_IGNORE_USELESS_CAST_BEGIN
# define YY_IGNORE_USELESS_CAST_BEGIN
# define YY_IGNORE_USELESS_CAST_END
#endif


#define YY_ASSERT(E) ((void) (0 && (E)))

#if !defined yyoverflow

/* The parser invokes alloca or malloc; define the necessary symbols.  */

# ifdef YYSTACK_USE_ALLOCA
#  if YYSTACK_USE_ALLOCA
#   ifdef __GNUC__
#    define YYSTACK_ALLOC __builtin_alloca
#   elif defined __BUILTIN_VA_ARG_INCR
#    include <alloca.h> /* INFRINGES ON USER NAME SPACE */
#   elif defined _AIX
#    define YYSTACK_ALLOC __alloca
#   elif defined _MSC_VER
#    include <malloc.h> /* INFRINGES ON USER NAME SPACE */
#    define alloca _alloca
#   else
#    define YYSTACK_ALLOC alloca
#    if ! defined _ALLOCA_H && ! defined EXIT_SUCCESS
#     include <stdlib.h> /* INFRINGES ON USER NAME SPACE */
      /* Use EXIT_SUCCESS as a witness for stdlib.h.  */
#     ifndef EXIT_SUCCESS
#      define EXIT_SUCCESS 0
#     endif
#    endif
#   endif
#  endif
# endif

# ifdef YYSTACK_ALLOC
   /* Pacify GCC's 'empty if-body' warning.  */
#  define YYSTACK_FREE(Ptr) do { /* empty */; } while (0)
#  ifndef YYSTACK_ALLOC_MAXIMUM
    /* The OS might guarantee only one guard page at the bottom of the stack,
       and a page size can be as small as 4096 bytes.  So we cannot safely
       invoke alloca (N) if N exceeds 4096.  Use a slightly smaller number
       to allow for a few compiler-allocated temporary stack slots.  */
#   define YYSTACK_ALLOC_MAXIMUM 4032 /* reasonable circa 2006 */
#  endif
# else
#  define YYSTACK_ALLOC YYMALLOC
#  define YYSTACK_FREE YYFREE
#  ifndef YYSTACK_ALLOC_MAXIMUM
#   define YYSTACK_ALLOC_MAXIMUM YYSIZE_MAXIMUM
#  endif
#  if (defined __cplusplus && ! defined EXIT_SUCCESS \
       && ! ((defined YYMALLOC || defined malloc) \
             && (defined YYFREE || defined free)))
#   include <stdlib.h> /* INFRINGES ON USER NAME SPACE */
#   ifndef EXIT_SUCCESS
#    define EXIT_SUCCESS 0
#   endif
#  endif
#  ifndef YYMALLOC
#   define YYMALLOC malloc
#   if ! defined malloc && ! defined EXIT_SUCCESS
void *malloc (YYSIZE_T); /* INFRINGES ON USER NAME SPACE */
#   endif
#  endif
#  ifndef YYFREE
#   define YYFREE free
#   if ! defined free && ! defined EXIT_SUCCESS
void free (void *); /* INFRINGES ON USER NAME SPACE */
#   endif
#  endif
# endif
#endif /* !defined yyoverflow */

#if (! defined yyoverflow \
     && (! defined __cplusplus \
         || (defined SCRIPT_YYSTYPE_IS_TRIVIAL && SCRIPT_YYSTYPE_IS_TRIVIAL)))

/* A type that is properly aligned for any stack member.  */
union yyalloc
{
  yy_state_t yyss_alloc;
  YYSTYPE yyvs_alloc;
};

/* The size of the maximum gap between one aligned stack and the next.  */
# define YYSTACK_GAP_MAXIMUM (YYSIZEOF (union yyalloc) - 1)

/* The size of an array large to enough to hold all stacks, each with
   N elements.  */
# define YYSTACK_BYTES(N) \
     ((N) * (YYSIZEOF (yy_state_t) + YYSIZEOF (YYSTYPE)) \
      + YYSTACK_GAP_MAXIMUM)

# define YYCOPY_NEEDED 1

/* Relocate STACK from its old location to the new one.  The
   local variables YYSIZE and YYSTACKSIZE give the old and new number of
   elements in the stack, and YYPTR gives the new location of the
   stack.  Advance YYPTR to a properly aligned location for the next
   stack.  */
# define YYSTACK_RELOCATE(Stack_alloc, Stack)                           \
    do                                                                  \
      {                                                                 \
        YYPTRDIFF_T yynewbytes;                                         \
        YYCOPY (&yyptr->Stack_alloc, Stack, yysize);                    \
        Stack = &yyptr->Stack_alloc;                                    \
        yynewbytes = yystacksize * YYSIZEOF (*Stack) + YYSTACK_GAP_MAXIMUM; \
        yyptr += yynewbytes / YYSIZEOF (*yyptr);                        \
      }                                                                 \
    while (0)

#endif

#if defined YYCOPY_NEEDED && YYCOPY_NEEDED
/* Copy COUNT objects from SRC to DST.  The source and destination do
   not overlap.  */
# ifndef YYCOPY
#  if defined __GNUC__ && 1 < __GNUC__
#   define YYCOPY(Dst, Src, Count) \
      __builtin_memcpy (Dst, Src, YY_CAST (YYSIZE_T, (Count)) * sizeof (*(Src)))
#  else
#   define YYCOPY(Dst, Src, Count)              \
      do                                        \
        {                                       \
          YYPTRDIFF_T yyi;                      \
          for (yyi = 0; yyi < (Count); yyi++)   \
            (Dst)[yyi] = (Src)[yyi];            \
        }                                       \
      while (0)
#  endif
# endif
#endif /* !YYCOPY_NEEDED */

/* YYFINAL -- State number of the termination state.  */
#define YYFINAL  19
/* YYLAST -- Last index in YYTABLE.  */
#define YYLAST   1178

/* YYNTOKENS -- Number of terminals.  */
#define YYNTOKENS  74
/* YYNNTS -- Number of nonterminals.  */
#define YYNNTS  35
/* YYNRULES -- Number of rules.  */
#define YYNRULES  143
/* YYNSTATES -- Number of states.  */
#define YYNSTATES  285

/* YYMAXUTOK -- Last valid token kind.  */
#define YYMAXUTOK   308


/* YYTRANSLATE(TOKEN-NUM) -- Symbol number corresponding to TOKEN-NUM
   as returned by yylex, with out-of-bounds checking.  */
#define YYTRANSLATE(YYX)                                \
  (0 <= (YYX) && (YYX) <= YYMAXUTOK                     \
   ? YY_CAST (yysymbol_kind_t, yytranslate[YYX])        \
   : YYSYMBOL_YYUNDEF)

/* YYTRANSLATE[TOKEN-NUM] -- Symbol number corresponding to TOKEN-NUM
   as returned by yylex.  */
static const yytype_int8 yytranslate[] =
{
       0,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,    71,     2,     2,     2,    60,    56,     2,
      62,    63,    58,    53,    66,    54,    73,    59,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,    69,
      51,    70,    52,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,    67,     2,    68,    57,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,    64,    55,    65,    72,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     2,     2,     2,     2,
       2,     2,     2,     2,     2,     2,     1,     2,     3,     4,
       5,     6,     7,     8,     9,    10,    11,    12,    13,    14,
      15,    16,    17,    18,    19,    20,    21,    22,    23,     2,
      24,    25,    26,    27,    28,    29,    30,    31,    32,    33,
      34,    35,    36,    37,    38,    39,    40,    41,    42,    43,
      44,    45,    46,    47,    48,    49,    50,     2,    61
};

#if SCRIPT_YYDEBUG
/* YYRLINE[YYN] -- Source line where rule number YYN was defined.  */
static const yytype_int16 yyrline[] =
{
       0,    81,    81,    82,    85,    86,    89,    92,    95,    96,
      97,    98,    99,   100,   101,   102,   103,   104,   105,   106,
     109,   110,   113,   114,   117,   118,   122,   125,   128,   131,
     132,   135,   136,   137,   138,   139,   140,   143,   146,   147,
     150,   151,   152,   155,   156,   157,   158,   161,   162,   163,
     165,   166,   169,   172,   173,   174,   175,   176,   177,   178,
     179,   180,   181,   182,   183,   184,   185,   186,   187,   188,
     189,   190,   193,   194,   197,   198,   199,   202,   203,   206,
     207,   210,   214,   215,   216,   217,   218,   219,   220,   221,
     222,   223,   224,   225,   226,   227,   228,   229,   230,   231,
     232,   235,   236,   237,   238,   239,   240,   241,   242,   245,
     246,   247,   248,   249,   250,   251,   252,   253,   254,   255,
     258,   261,   262,   265,   266,   267,   268,   269,   270,   271,
     272,   273,   274,   275,   276,   277,   278,   279,   280,   283,
     284,   287,   288,   291
};
#endif

/** Accessing symbol of state STATE.  */
#define YY_ACCESSING_SYMBOL(State) YY_CAST (yysymbol_kind_t, yystos[State])

#if SCRIPT_YYDEBUG || 0
/* The user-facing name of the symbol whose (internal) number is
   YYSYMBOL.  No bounds checking.  */
static const char *yysymbol_name (yysymbol_kind_t yysymbol) YY_ATTRIBUTE_UNUSED;

/* YYTNAME[SYMBOL-NUM] -- String name of the symbol SYMBOL-NUM.
   First, the terminals, then, starting at YYNTOKENS, nonterminals.  */
static const char *const yytname[] =
{
  "\"end of file\"", "error", "\"invalid token\"", "ELSE", "FOR", "IF",
  "INT", "FLOAT", "STRING", "OBJECT", "DO", "WHILE", "ANDAND", "EQ", "NE",
  "GE", "LE", "OROR", "IDENTIFIER", "INT_LITERAL", "FLOAT_LITERAL",
  "STRING_LITERAL", "BREAK", "CONTINUE", "VEC2", "VEC3", "VEC4", "MAT22",
  "MAT33", "MAT44", "SHL", "SHR", "VOID", "RETURN", "INC", "DEC",
  "SUSPEND", "NULL_KEYWORD", "ADD_ASSIGN", "SUB_ASSIGN", "MUL_ASSIGN",
  "DIV_ASSIGN", "OR_ASSIGN", "AND_ASSIGN", "XOR_ASSIGN", "SHL_ASSIGN",
  "SHR_ASSIGN", "MOD_ASSIGN", "NEW", "ARRAYSIZE", "RESIZEARRAY", "'<'",
  "'>'", "'+'", "'-'", "'|'", "'&'", "'^'", "'*'", "'/'", "'%'", "THEN",
  "'('", "')'", "'{'", "'}'", "','", "'['", "']'", "';'", "'='", "'!'",
  "'~'", "'.'", "$accept", "script_root", "function_list",
  "function_header", "function_definition", "type_spec", "param_list_opt",
  "param_list", "param", "block_stmt", "block_open", "block_close",
  "stmt_list_opt", "stmt_list", "decl_stmt", "decl", "declarator", "stmt",
  "control_stmt", "for_keyword", "simple_stmt", "for_condition",
  "for_init", "for_step", "body_stmt", "name_ref", "expr", "unary_expr",
  "postfix_expr", "array_literal", "element_list", "call_expr",
  "arg_list_opt", "arg_list", "command_call", YY_NULLPTR
};

static const char *
yysymbol_name (yysymbol_kind_t yysymbol)
{
  return yytname[yysymbol];
}
#endif

#define YYPACT_NINF (-211)

#define yypact_value_is_default(Yyn) \
  ((Yyn) == YYPACT_NINF)

#define YYTABLE_NINF (-20)

#define yytable_value_is_error(Yyn) \
  0

/* YYPACT[STATE-NUM] -- Index in YYTABLE of the portion describing
   STATE-NUM.  */
static const yytype_int16 yypact[] =
{
    1146,  -211,  -211,  -211,  -211,  -211,  -211,  -211,  -211,  -211,
    -211,  -211,  -211,    10,  1146,   -53,  -211,    -3,  -211,  -211,
    -211,    90,   -48,  -211,   -40,   -30,   -24,   -10,    -5,   345,
       3,     6,  -211,  -211,  -211,  -211,  -211,    17,    18,    19,
      22,    23,    24,    21,   156,   156,  -211,    46,    25,    27,
      21,  -211,    21,    48,  -211,    90,    37,    90,  -211,    -2,
      34,  -211,    36,    59,    57,   119,  1089,  -211,    74,  -211,
    1146,    21,    21,    21,    21,    21,   -30,   -24,   -10,    -5,
      17,    18,    19,    22,    23,    24,  -211,  -211,   134,  -211,
      21,    21,    21,    21,    21,    21,    21,    21,   156,   156,
      21,    21,    21,  1060,  -211,     9,  -211,   -60,   -60,    84,
      21,    21,   533,  1060,   -35,    80,    83,  -211,  -211,  -211,
    -211,  -211,    21,  -211,   395,  -211,  -211,  -211,    21,    21,
      21,    21,    21,    21,    21,    21,    21,    21,    21,    21,
     131,  -211,   132,    88,    87,  -211,   564,   595,   626,   657,
     688,    94,   719,  1060,    95,    93,   750,   781,   812,   843,
     874,   905,   -60,   -60,  -211,  -211,  -211,    21,    21,    21,
      21,    21,    21,    21,    21,    21,    21,    21,    21,    21,
      21,    21,    21,    21,    21,  -211,  -211,    21,   936,   502,
    -211,    21,  -211,   -14,  -211,  -211,  1060,  -211,  -211,    91,
    1060,  1060,  1060,  1060,  1060,  1060,  1060,  1060,  1060,  1060,
     226,  1060,    99,   105,  -211,  1146,   345,  -211,  -211,  -211,
    -211,    21,   345,  -211,    21,  -211,  -211,  -211,  -211,  -211,
    -211,  1091,    76,    76,    76,    76,  1091,   113,   113,    76,
      76,   111,   111,   190,   190,   190,    60,    60,  -211,   967,
    -211,    21,  1060,   110,  -211,    21,    21,  -211,    21,   121,
    -211,   184,   998,  -211,  1060,  -211,  1029,  -211,   122,  1060,
     471,   127,  -211,   345,   123,  -211,   445,  -211,  -211,  -211,
    -211,  -211,   135,   345,  -211
};

/* YYDEFACT[STATE-NUM] -- Default reduction number in state STATE-NUM.
   Performed when YYTABLE does not specify something else to do.  Zero
   means the default is an error.  */
static const yytype_uint8 yydefact[] =
{
       2,     8,     9,    10,    17,    81,    11,    12,    13,    14,
      15,    16,    18,     0,     3,     0,     4,     0,    19,     1,
       5,    29,     0,    52,     0,     8,     9,    10,    17,     0,
       0,    81,   109,   110,   111,    64,    65,    11,    12,    13,
      14,    15,    16,    70,     0,     0,   113,     0,     0,     0,
       0,    27,     0,     0,    31,    29,     0,    30,    33,     0,
      38,    32,    45,     0,     0,   114,     0,   112,   119,   137,
      20,     0,     0,     0,     0,     0,     0,     0,     0,     0,
       0,     0,     0,     0,     0,     0,    80,    79,     0,   114,
       0,   139,     0,     0,     0,     0,     0,     0,     0,     0,
       0,     0,     0,    71,   100,   108,   119,    66,    68,   136,
       0,     0,     0,   121,     0,    40,     0,     7,    34,    36,
      35,    37,     0,    46,    74,    43,    67,    69,     0,     0,
       0,     0,     0,     0,     0,     0,     0,     0,     0,     0,
       0,    44,     0,     0,    21,    22,     0,     0,     0,     0,
       0,     0,     0,   141,     0,   140,     0,     0,     0,     0,
       0,     0,   104,   106,   101,   102,   103,     0,     0,     0,
       0,     0,     0,     0,     0,     0,     0,     0,     0,     0,
       0,     0,     0,     0,     0,   105,   107,     0,     0,     0,
     118,     0,   120,     0,    28,    26,    39,    76,    75,     0,
      54,    55,    56,    57,    58,    59,    60,    61,    62,    63,
       0,    53,   117,    24,     6,     0,     0,   123,   124,   125,
     132,     0,     0,   138,     0,   126,   127,   128,   129,   130,
     131,    98,    92,    93,    94,    95,    99,    91,    90,    97,
      96,    82,    83,    87,    88,    89,    84,    85,    86,     0,
     133,     0,   122,     0,    41,    72,     0,   115,   139,     0,
      23,    47,     0,    50,   142,   135,     0,    42,     0,    73,
       0,     0,    25,     0,     0,   134,    77,   116,   143,    48,
      51,    78,     0,     0,    49
};

/* YYPGOTO[NTERM-NUM].  */
static const yytype_int16 yypgoto[] =
{
    -211,  -211,  -211,  -211,   180,     2,  -211,  -211,   -18,    -4,
    -211,  -211,   144,  -211,   143,    79,  -211,     5,  -211,  -211,
    -121,  -211,  -211,  -211,  -210,     4,   136,   -81,   -21,  -211,
    -211,   -20,   -46,  -211,  -211
};

/* YYDEFGOTO[NTERM-NUM].  */
static const yytype_int16 yydefgoto[] =
{
       0,    13,    14,    15,    16,    53,   143,   144,   145,    86,
      55,   195,    56,    57,    58,    59,    60,    87,    62,    63,
      64,   268,   199,   282,    88,    89,   153,   104,   105,    67,
     114,   106,   154,   155,    69
};

/* YYTABLE[YYPACT[STATE-NUM]] -- What to do in state STATE-NUM.  If
   positive, shift that token.  If negative, reduce the rule whose
   number is the opposite.  If YYTABLE_NINF, syntax error.  */
static const yytype_int16 yytable[] =
{
      66,    68,    17,   198,    18,   253,   261,   138,    66,    68,
      19,    21,   263,   140,    70,    22,    17,    54,    18,   164,
     165,   166,    71,   107,   108,    65,    61,    76,    77,    78,
      79,   191,    72,   192,    66,    68,    66,    68,    73,    31,
      32,    33,    34,   185,   186,    80,    81,    82,    83,    84,
      85,    54,    74,   118,   254,    98,    99,    75,    46,    65,
      61,    65,   120,   279,   109,    90,   115,   121,    91,    47,
      48,    49,   142,   284,    18,   100,   138,   162,   163,    92,
      93,    94,   140,    50,    95,    96,    97,   110,    52,   111,
     173,   174,   101,   102,    23,    24,    25,    26,    27,    28,
      29,    30,   117,    66,   122,   123,   173,   174,    31,    32,
      33,    34,    35,    36,    37,    38,    39,    40,    41,    42,
     184,   124,    12,    43,    44,    45,   125,    46,    65,   177,
     178,   179,   180,   181,   182,   183,   184,   -19,    47,    48,
      49,   173,   174,   141,   212,   151,   187,   193,   194,     5,
     213,   214,    50,   215,    51,   281,   221,    52,   223,   224,
     255,   258,    76,    77,    78,    79,   179,   180,   181,   182,
     183,   184,   259,   184,    31,    32,    33,    34,   267,   103,
      80,    81,    82,    83,    84,    85,   112,   273,   113,   272,
     278,   276,   280,    46,    20,    66,    68,   260,   283,   116,
     119,    66,    68,   197,    47,    48,    49,   146,   147,   148,
     149,   150,   271,     0,     0,     0,     0,   142,    50,    18,
     173,   174,     0,    52,     0,     0,   152,     0,   156,   157,
     158,   159,   160,   161,     0,     0,     0,     0,   167,   168,
     169,   170,   171,   172,     0,     0,   188,   189,   182,   183,
     184,     0,    66,    68,     0,    66,   173,   174,   196,     0,
       0,     0,    66,    68,   200,   201,   202,   203,   204,   205,
     206,   207,   208,   209,   210,   211,     0,   175,   176,   177,
     178,   179,   180,   181,   182,   183,   184,     0,     0,     0,
       0,     0,   256,     0,   257,     0,     0,     0,     0,     0,
       0,     0,     0,   231,   232,   233,   234,   235,   236,   237,
     238,   239,   240,   241,   242,   243,   244,   245,   246,   247,
     248,     0,     0,   249,     0,     0,     0,   252,     0,     0,
       0,     0,     0,     0,     0,     0,     0,     0,     0,     0,
       0,     0,     0,     0,     0,     0,     0,     0,     0,    23,
      24,    76,    77,    78,    79,    29,    30,   262,     0,     0,
     264,     0,     0,    31,    32,    33,    34,    35,    36,    80,
      81,    82,    83,    84,    85,     0,     0,     0,    43,    44,
      45,     0,    46,     0,     0,     0,     0,   266,     0,     0,
       0,   269,   270,    47,    48,    49,     0,     0,     0,     0,
       0,    25,    26,    27,    28,     0,     0,    50,     0,    51,
       0,     0,    52,    31,    32,    33,    34,    35,    36,    37,
      38,    39,    40,    41,    42,     0,     0,    12,    43,    44,
      45,     0,    46,     0,     0,     0,     0,     0,     0,     0,
       0,     0,     0,    47,    48,    49,     0,     0,     0,     0,
       0,    76,    77,    78,    79,     0,     0,    50,     0,     0,
       0,     0,    52,    31,    32,    33,    34,    35,    36,    80,
      81,    82,    83,    84,    85,     0,     0,     0,    43,    44,
      45,     0,    46,   167,   168,   169,   170,   171,   172,     0,
       0,     0,     0,    47,    48,    49,     0,     0,     0,     0,
       0,   173,   174,     0,     0,     0,     0,    50,     0,     0,
       0,     0,    52,     0,   167,   168,   169,   170,   171,   172,
       0,     0,   175,   176,   177,   178,   179,   180,   181,   182,
     183,   184,   173,   174,     0,     0,     0,     0,     0,   277,
       0,     0,     0,     0,     0,   167,   168,   169,   170,   171,
     172,     0,     0,   175,   176,   177,   178,   179,   180,   181,
     182,   183,   184,   173,   174,     0,     0,     0,   251,     0,
       0,     0,     0,     0,     0,     0,   167,   168,   169,   170,
     171,   172,     0,     0,   175,   176,   177,   178,   179,   180,
     181,   182,   183,   184,   173,   174,   190,     0,     0,     0,
       0,     0,     0,     0,     0,     0,     0,   167,   168,   169,
     170,   171,   172,     0,     0,   175,   176,   177,   178,   179,
     180,   181,   182,   183,   184,   173,   174,   216,     0,     0,
       0,     0,     0,     0,     0,     0,     0,     0,   167,   168,
     169,   170,   171,   172,     0,     0,   175,   176,   177,   178,
     179,   180,   181,   182,   183,   184,   173,   174,   217,     0,
       0,     0,     0,     0,     0,     0,     0,     0,     0,   167,
     168,   169,   170,   171,   172,     0,     0,   175,   176,   177,
     178,   179,   180,   181,   182,   183,   184,   173,   174,   218,
       0,     0,     0,     0,     0,     0,     0,     0,     0,     0,
     167,   168,   169,   170,   171,   172,     0,     0,   175,   176,
     177,   178,   179,   180,   181,   182,   183,   184,   173,   174,
     219,     0,     0,     0,     0,     0,     0,     0,     0,     0,
       0,   167,   168,   169,   170,   171,   172,     0,     0,   175,
     176,   177,   178,   179,   180,   181,   182,   183,   184,   173,
     174,   220,     0,     0,     0,     0,     0,     0,     0,     0,
       0,     0,   167,   168,   169,   170,   171,   172,     0,     0,
     175,   176,   177,   178,   179,   180,   181,   182,   183,   184,
     173,   174,   222,     0,     0,     0,     0,     0,     0,     0,
       0,     0,     0,   167,   168,   169,   170,   171,   172,     0,
       0,   175,   176,   177,   178,   179,   180,   181,   182,   183,
     184,   173,   174,   225,     0,     0,     0,     0,     0,     0,
       0,     0,     0,     0,   167,   168,   169,   170,   171,   172,
       0,     0,   175,   176,   177,   178,   179,   180,   181,   182,
     183,   184,   173,   174,   226,     0,     0,     0,     0,     0,
       0,     0,     0,     0,     0,   167,   168,   169,   170,   171,
     172,     0,     0,   175,   176,   177,   178,   179,   180,   181,
     182,   183,   184,   173,   174,   227,     0,     0,     0,     0,
       0,     0,     0,     0,     0,     0,   167,   168,   169,   170,
     171,   172,     0,     0,   175,   176,   177,   178,   179,   180,
     181,   182,   183,   184,   173,   174,   228,     0,     0,     0,
       0,     0,     0,     0,     0,     0,     0,   167,   168,   169,
     170,   171,   172,     0,     0,   175,   176,   177,   178,   179,
     180,   181,   182,   183,   184,   173,   174,   229,     0,     0,
       0,     0,     0,     0,     0,     0,     0,     0,   167,   168,
     169,   170,   171,   172,     0,     0,   175,   176,   177,   178,
     179,   180,   181,   182,   183,   184,   173,   174,   230,     0,
       0,     0,     0,     0,     0,     0,     0,     0,     0,   167,
     168,   169,   170,   171,   172,     0,     0,   175,   176,   177,
     178,   179,   180,   181,   182,   183,   184,   173,   174,   250,
       0,     0,     0,     0,     0,     0,     0,     0,     0,     0,
     167,   168,   169,   170,   171,   172,     0,     0,   175,   176,
     177,   178,   179,   180,   181,   182,   183,   184,   173,   174,
     265,     0,     0,     0,     0,     0,     0,     0,     0,     0,
       0,   167,   168,   169,   170,   171,   172,     0,     0,   175,
     176,   177,   178,   179,   180,   181,   182,   183,   184,   173,
     174,   274,     0,     0,     0,     0,     0,     0,     0,     0,
       0,     0,   167,   168,   169,   170,   171,   172,     0,     0,
     175,   176,   177,   178,   179,   180,   181,   182,   183,   184,
     173,   174,   275,     0,     0,     0,     0,     0,     0,     0,
       0,     0,     0,     0,   168,   169,   170,   171,     0,     0,
       0,   175,   176,   177,   178,   179,   180,   181,   182,   183,
     184,   173,   174,   126,   127,     0,     0,   128,   129,   130,
     131,   132,   133,   134,   135,   136,   137,     0,     0,     0,
       0,     0,   175,   176,   177,   178,   179,   180,   181,   182,
     183,   184,     1,     2,     3,     4,   138,     0,     0,   139,
       0,     0,   140,     0,     5,     0,     0,     0,     0,     0,
       6,     7,     8,     9,    10,    11,     0,     0,    12
};

static const yytype_int16 yycheck[] =
{
      21,    21,     0,   124,     0,    19,   216,    67,    29,    29,
       0,    64,   222,    73,    62,    18,    14,    21,    14,   100,
     101,   102,    62,    44,    45,    21,    21,     6,     7,     8,
       9,    66,    62,    68,    55,    55,    57,    57,    62,    18,
      19,    20,    21,    34,    35,    24,    25,    26,    27,    28,
      29,    55,    62,    57,    68,    34,    35,    62,    37,    55,
      55,    57,    57,   273,    18,    62,    18,    69,    62,    48,
      49,    50,    70,   283,    70,    54,    67,    98,    99,    62,
      62,    62,    73,    62,    62,    62,    62,    62,    67,    62,
      30,    31,    71,    72,     4,     5,     6,     7,     8,     9,
      10,    11,    65,   124,    70,    69,    30,    31,    18,    19,
      20,    21,    22,    23,    24,    25,    26,    27,    28,    29,
      60,    62,    32,    33,    34,    35,    69,    37,   124,    53,
      54,    55,    56,    57,    58,    59,    60,    18,    48,    49,
      50,    30,    31,    69,   140,    11,    62,    67,    65,    18,
      18,    63,    62,    66,    64,   276,    62,    67,    63,    66,
      69,    62,     6,     7,     8,     9,    55,    56,    57,    58,
      59,    60,    67,    60,    18,    19,    20,    21,    68,    43,
      24,    25,    26,    27,    28,    29,    50,     3,    52,    68,
      63,    69,    69,    37,    14,   216,   216,   215,    63,    55,
      57,   222,   222,   124,    48,    49,    50,    71,    72,    73,
      74,    75,   258,    -1,    -1,    -1,    -1,   215,    62,   215,
      30,    31,    -1,    67,    -1,    -1,    90,    -1,    92,    93,
      94,    95,    96,    97,    -1,    -1,    -1,    -1,    12,    13,
      14,    15,    16,    17,    -1,    -1,   110,   111,    58,    59,
      60,    -1,   273,   273,    -1,   276,    30,    31,   122,    -1,
      -1,    -1,   283,   283,   128,   129,   130,   131,   132,   133,
     134,   135,   136,   137,   138,   139,    -1,    51,    52,    53,
      54,    55,    56,    57,    58,    59,    60,    -1,    -1,    -1,
      -1,    -1,    66,    -1,    68,    -1,    -1,    -1,    -1,    -1,
      -1,    -1,    -1,   167,   168,   169,   170,   171,   172,   173,
     174,   175,   176,   177,   178,   179,   180,   181,   182,   183,
     184,    -1,    -1,   187,    -1,    -1,    -1,   191,    -1,    -1,
      -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,
      -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,     4,
       5,     6,     7,     8,     9,    10,    11,   221,    -1,    -1,
     224,    -1,    -1,    18,    19,    20,    21,    22,    23,    24,
      25,    26,    27,    28,    29,    -1,    -1,    -1,    33,    34,
      35,    -1,    37,    -1,    -1,    -1,    -1,   251,    -1,    -1,
      -1,   255,   256,    48,    49,    50,    -1,    -1,    -1,    -1,
      -1,     6,     7,     8,     9,    -1,    -1,    62,    -1,    64,
      -1,    -1,    67,    18,    19,    20,    21,    22,    23,    24,
      25,    26,    27,    28,    29,    -1,    -1,    32,    33,    34,
      35,    -1,    37,    -1,    -1,    -1,    -1,    -1,    -1,    -1,
      -1,    -1,    -1,    48,    49,    50,    -1,    -1,    -1,    -1,
      -1,     6,     7,     8,     9,    -1,    -1,    62,    -1,    -1,
      -1,    -1,    67,    18,    19,    20,    21,    22,    23,    24,
      25,    26,    27,    28,    29,    -1,    -1,    -1,    33,    34,
      35,    -1,    37,    12,    13,    14,    15,    16,    17,    -1,
      -1,    -1,    -1,    48,    49,    50,    -1,    -1,    -1,    -1,
      -1,    30,    31,    -1,    -1,    -1,    -1,    62,    -1,    -1,
      -1,    -1,    67,    -1,    12,    13,    14,    15,    16,    17,
      -1,    -1,    51,    52,    53,    54,    55,    56,    57,    58,
      59,    60,    30,    31,    -1,    -1,    -1,    -1,    -1,    68,
      -1,    -1,    -1,    -1,    -1,    12,    13,    14,    15,    16,
      17,    -1,    -1,    51,    52,    53,    54,    55,    56,    57,
      58,    59,    60,    30,    31,    -1,    -1,    -1,    66,    -1,
      -1,    -1,    -1,    -1,    -1,    -1,    12,    13,    14,    15,
      16,    17,    -1,    -1,    51,    52,    53,    54,    55,    56,
      57,    58,    59,    60,    30,    31,    63,    -1,    -1,    -1,
      -1,    -1,    -1,    -1,    -1,    -1,    -1,    12,    13,    14,
      15,    16,    17,    -1,    -1,    51,    52,    53,    54,    55,
      56,    57,    58,    59,    60,    30,    31,    63,    -1,    -1,
      -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    12,    13,
      14,    15,    16,    17,    -1,    -1,    51,    52,    53,    54,
      55,    56,    57,    58,    59,    60,    30,    31,    63,    -1,
      -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    12,
      13,    14,    15,    16,    17,    -1,    -1,    51,    52,    53,
      54,    55,    56,    57,    58,    59,    60,    30,    31,    63,
      -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,
      12,    13,    14,    15,    16,    17,    -1,    -1,    51,    52,
      53,    54,    55,    56,    57,    58,    59,    60,    30,    31,
      63,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,
      -1,    12,    13,    14,    15,    16,    17,    -1,    -1,    51,
      52,    53,    54,    55,    56,    57,    58,    59,    60,    30,
      31,    63,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,
      -1,    -1,    12,    13,    14,    15,    16,    17,    -1,    -1,
      51,    52,    53,    54,    55,    56,    57,    58,    59,    60,
      30,    31,    63,    -1,    -1,    -1,    -1,    -1,    -1,    -1,
      -1,    -1,    -1,    12,    13,    14,    15,    16,    17,    -1,
      -1,    51,    52,    53,    54,    55,    56,    57,    58,    59,
      60,    30,    31,    63,    -1,    -1,    -1,    -1,    -1,    -1,
      -1,    -1,    -1,    -1,    12,    13,    14,    15,    16,    17,
      -1,    -1,    51,    52,    53,    54,    55,    56,    57,    58,
      59,    60,    30,    31,    63,    -1,    -1,    -1,    -1,    -1,
      -1,    -1,    -1,    -1,    -1,    12,    13,    14,    15,    16,
      17,    -1,    -1,    51,    52,    53,    54,    55,    56,    57,
      58,    59,    60,    30,    31,    63,    -1,    -1,    -1,    -1,
      -1,    -1,    -1,    -1,    -1,    -1,    12,    13,    14,    15,
      16,    17,    -1,    -1,    51,    52,    53,    54,    55,    56,
      57,    58,    59,    60,    30,    31,    63,    -1,    -1,    -1,
      -1,    -1,    -1,    -1,    -1,    -1,    -1,    12,    13,    14,
      15,    16,    17,    -1,    -1,    51,    52,    53,    54,    55,
      56,    57,    58,    59,    60,    30,    31,    63,    -1,    -1,
      -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    12,    13,
      14,    15,    16,    17,    -1,    -1,    51,    52,    53,    54,
      55,    56,    57,    58,    59,    60,    30,    31,    63,    -1,
      -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    12,
      13,    14,    15,    16,    17,    -1,    -1,    51,    52,    53,
      54,    55,    56,    57,    58,    59,    60,    30,    31,    63,
      -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,
      12,    13,    14,    15,    16,    17,    -1,    -1,    51,    52,
      53,    54,    55,    56,    57,    58,    59,    60,    30,    31,
      63,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,
      -1,    12,    13,    14,    15,    16,    17,    -1,    -1,    51,
      52,    53,    54,    55,    56,    57,    58,    59,    60,    30,
      31,    63,    -1,    -1,    -1,    -1,    -1,    -1,    -1,    -1,
      -1,    -1,    12,    13,    14,    15,    16,    17,    -1,    -1,
      51,    52,    53,    54,    55,    56,    57,    58,    59,    60,
      30,    31,    63,    -1,    -1,    -1,    -1,    -1,    -1,    -1,
      -1,    -1,    -1,    -1,    13,    14,    15,    16,    -1,    -1,
      -1,    51,    52,    53,    54,    55,    56,    57,    58,    59,
      60,    30,    31,    34,    35,    -1,    -1,    38,    39,    40,
      41,    42,    43,    44,    45,    46,    47,    -1,    -1,    -1,
      -1,    -1,    51,    52,    53,    54,    55,    56,    57,    58,
      59,    60,     6,     7,     8,     9,    67,    -1,    -1,    70,
      -1,    -1,    73,    -1,    18,    -1,    -1,    -1,    -1,    -1,
      24,    25,    26,    27,    28,    29,    -1,    -1,    32
};

/* YYSTOS[STATE-NUM] -- The symbol kind of the accessing symbol of
   state STATE-NUM.  */
static const yytype_int8 yystos[] =
{
       0,     6,     7,     8,     9,    18,    24,    25,    26,    27,
      28,    29,    32,    75,    76,    77,    78,    79,    99,     0,
      78,    64,    18,     4,     5,     6,     7,     8,     9,    10,
      11,    18,    19,    20,    21,    22,    23,    24,    25,    26,
      27,    28,    29,    33,    34,    35,    37,    48,    49,    50,
      62,    64,    67,    79,    83,    84,    86,    87,    88,    89,
      90,    91,    92,    93,    94,    99,   102,   103,   105,   108,
      62,    62,    62,    62,    62,    62,     6,     7,     8,     9,
      24,    25,    26,    27,    28,    29,    83,    91,    98,    99,
      62,    62,    62,    62,    62,    62,    62,    62,    34,    35,
      54,    71,    72,   100,   101,   102,   105,   102,   102,    18,
      62,    62,   100,   100,   104,    18,    86,    65,    83,    88,
      91,    69,    70,    69,    62,    69,    34,    35,    38,    39,
      40,    41,    42,    43,    44,    45,    46,    47,    67,    70,
      73,    69,    79,    80,    81,    82,   100,   100,   100,   100,
     100,    11,   100,   100,   106,   107,   100,   100,   100,   100,
     100,   100,   102,   102,   101,   101,   101,    12,    13,    14,
      15,    16,    17,    30,    31,    51,    52,    53,    54,    55,
      56,    57,    58,    59,    60,    34,    35,    62,   100,   100,
      63,    66,    68,    67,    65,    85,   100,    89,    94,    96,
     100,   100,   100,   100,   100,   100,   100,   100,   100,   100,
     100,   100,    99,    18,    63,    66,    63,    63,    63,    63,
      63,    62,    63,    63,    66,    63,    63,    63,    63,    63,
      63,   100,   100,   100,   100,   100,   100,   100,   100,   100,
     100,   100,   100,   100,   100,   100,   100,   100,   100,   100,
      63,    66,   100,    19,    68,    69,    66,    68,    62,    67,
      82,    98,   100,    98,   100,    63,   100,    68,    95,   100,
     100,   106,    68,     3,    63,    63,    69,    68,    63,    98,
      69,    94,    97,    63,    98
};

/* YYR1[RULE-NUM] -- Symbol kind of the left-hand side of rule RULE-NUM.  */
static const yytype_int8 yyr1[] =
{
       0,    74,    75,    75,    76,    76,    77,    78,    79,    79,
      79,    79,    79,    79,    79,    79,    79,    79,    79,    79,
      80,    80,    81,    81,    82,    82,    83,    84,    85,    86,
      86,    87,    87,    87,    87,    87,    87,    88,    89,    89,
      90,    90,    90,    91,    91,    91,    91,    92,    92,    92,
      92,    92,    93,    94,    94,    94,    94,    94,    94,    94,
      94,    94,    94,    94,    94,    94,    94,    94,    94,    94,
      94,    94,    95,    95,    96,    96,    96,    97,    97,    98,
      98,    99,   100,   100,   100,   100,   100,   100,   100,   100,
     100,   100,   100,   100,   100,   100,   100,   100,   100,   100,
     100,   101,   101,   101,   101,   101,   101,   101,   101,   102,
     102,   102,   102,   102,   102,   102,   102,   102,   102,   102,
     103,   104,   104,   105,   105,   105,   105,   105,   105,   105,
     105,   105,   105,   105,   105,   105,   105,   105,   105,   106,
     106,   107,   107,   108
};

/* YYR2[RULE-NUM] -- Number of symbols on the right-hand side of rule RULE-NUM.  */
static const yytype_int8 yyr2[] =
{
       0,     2,     0,     1,     1,     2,     5,     4,     1,     1,
       1,     1,     1,     1,     1,     1,     1,     1,     1,     1,
       0,     1,     1,     3,     2,     4,     3,     1,     1,     0,
       1,     1,     1,     1,     2,     2,     2,     2,     1,     3,
       2,     4,     5,     2,     2,     1,     2,     5,     7,     9,
       5,     7,     1,     3,     3,     3,     3,     3,     3,     3,
       3,     3,     3,     3,     1,     1,     2,     2,     2,     2,
       1,     2,     0,     1,     0,     1,     1,     0,     1,     1,
       1,     1,     3,     3,     3,     3,     3,     3,     3,     3,
       3,     3,     3,     3,     3,     3,     3,     3,     3,     3,
       1,     2,     2,     2,     2,     2,     2,     2,     1,     1,
       1,     1,     1,     1,     1,     4,     6,     3,     3,     1,
       3,     1,     3,     4,     4,     4,     4,     4,     4,     4,
       4,     4,     4,     4,     6,     5,     2,     1,     4,     0,
       1,     1,     3,     6
};


enum { YYENOMEM = -2 };

#define yyerrok         (yyerrstatus = 0)
#define yyclearin       (yychar = SCRIPT_YYEMPTY)

#define YYACCEPT        goto yyacceptlab
#define YYABORT         goto yyabortlab
#define YYERROR         goto yyerrorlab
#define YYNOMEM         goto yyexhaustedlab


#define YYRECOVERING()  (!!yyerrstatus)

#define YYBACKUP(Token, Value)                                    \
  do                                                              \
    if (yychar == SCRIPT_YYEMPTY)                                        \
      {                                                           \
        yychar = (Token);                                         \
        yylval = (Value);                                         \
        YYPOPSTACK (yylen);                                       \
        yystate = *yyssp;                                         \
        goto yybackup;                                            \
      }                                                           \
    else                                                          \
      {                                                           \
        yyerror (context, YY_("syntax error: cannot back up")); \
        YYERROR;                                                  \
      }                                                           \
  while (0)

/* Backward compatibility with an undocumented macro.
   Use SCRIPT_YYerror or SCRIPT_YYUNDEF. */
#define YYERRCODE SCRIPT_YYUNDEF


/* Enable debugging if requested.  */
#if SCRIPT_YYDEBUG

# ifndef YYFPRINTF
#  include <stdio.h> /* INFRINGES ON USER NAME SPACE */
#  define YYFPRINTF fprintf
# endif

# define YYDPRINTF(Args)                        \
do {                                            \
  if (yydebug)                                  \
    YYFPRINTF Args;                             \
} while (0)




# define YY_SYMBOL_PRINT(Title, Kind, Value, Location)                    \
do {                                                                      \
  if (yydebug)                                                            \
    {                                                                     \
      YYFPRINTF (stderr, "%s ", Title);                                   \
      yy_symbol_print (stderr,                                            \
                  Kind, Value, context); \
      YYFPRINTF (stderr, "\n");                                           \
    }                                                                     \
} while (0)


/*-----------------------------------.
| Print this symbol's value on YYO.  |
`-----------------------------------*/

static void
yy_symbol_value_print (FILE *yyo,
                       yysymbol_kind_t yykind, YYSTYPE const * const yyvaluep, vexel::kernel::grammar::ParseContext& context)
{
  FILE *yyoutput = yyo;
  YY_USE (yyoutput);
  YY_USE (context);
  if (!yyvaluep)
    return;
  YY_IGNORE_MAYBE_UNINITIALIZED_BEGIN
  YY_USE (yykind);
  YY_IGNORE_MAYBE_UNINITIALIZED_END
}


/*---------------------------.
| Print this symbol on YYO.  |
`---------------------------*/

static void
yy_symbol_print (FILE *yyo,
                 yysymbol_kind_t yykind, YYSTYPE const * const yyvaluep, vexel::kernel::grammar::ParseContext& context)
{
  YYFPRINTF (yyo, "%s %s (",
             yykind < YYNTOKENS ? "token" : "nterm", yysymbol_name (yykind));

  yy_symbol_value_print (yyo, yykind, yyvaluep, context);
  YYFPRINTF (yyo, ")");
}

/*------------------------------------------------------------------.
| yy_stack_print -- Print the state stack from its BOTTOM up to its |
| TOP (included).                                                   |
`------------------------------------------------------------------*/

static void
yy_stack_print (yy_state_t *yybottom, yy_state_t *yytop)
{
  YYFPRINTF (stderr, "Stack now");
  for (; yybottom <= yytop; yybottom++)
    {
      int yybot = *yybottom;
      YYFPRINTF (stderr, " %d", yybot);
    }
  YYFPRINTF (stderr, "\n");
}

# define YY_STACK_PRINT(Bottom, Top)                            \
do {                                                            \
  if (yydebug)                                                  \
    yy_stack_print ((Bottom), (Top));                           \
} while (0)


/*------------------------------------------------.
| Report that the YYRULE is going to be reduced.  |
`------------------------------------------------*/

static void
yy_reduce_print (yy_state_t *yyssp, YYSTYPE *yyvsp,
                 int yyrule, vexel::kernel::grammar::ParseContext& context)
{
  int yylno = yyrline[yyrule];
  int yynrhs = yyr2[yyrule];
  int yyi;
  YYFPRINTF (stderr, "Reducing stack by rule %d (line %d):\n",
             yyrule - 1, yylno);
  /* The symbols being reduced.  */
  for (yyi = 0; yyi < yynrhs; yyi++)
    {
      YYFPRINTF (stderr, "   $%d = ", yyi + 1);
      yy_symbol_print (stderr,
                       YY_ACCESSING_SYMBOL (+yyssp[yyi + 1 - yynrhs]),
                       &yyvsp[(yyi + 1) - (yynrhs)], context);
      YYFPRINTF (stderr, "\n");
    }
}

# define YY_REDUCE_PRINT(Rule)          \
do {                                    \
  if (yydebug)                          \
    yy_reduce_print (yyssp, yyvsp, Rule, context); \
} while (0)

/* Nonzero means print parse trace.  It is left uninitialized so that
   multiple parsers can coexist.  */
int yydebug;
#else /* !SCRIPT_YYDEBUG */
# define YYDPRINTF(Args) ((void) 0)
# define YY_SYMBOL_PRINT(Title, Kind, Value, Location)
# define YY_STACK_PRINT(Bottom, Top)
# define YY_REDUCE_PRINT(Rule)
#endif /* !SCRIPT_YYDEBUG */


/* YYINITDEPTH -- initial size of the parser's stacks.  */
#ifndef YYINITDEPTH
# define YYINITDEPTH 200
#endif

/* YYMAXDEPTH -- maximum size the stacks can grow to (effective only
   if the built-in stack extension method is used).

   Do not make this value too large; the results are undefined if
   YYSTACK_ALLOC_MAXIMUM < YYSTACK_BYTES (YYMAXDEPTH)
   evaluated with infinite-precision integer arithmetic.  */

#ifndef YYMAXDEPTH
# define YYMAXDEPTH 10000
#endif






/*-----------------------------------------------.
| Release the memory associated to this symbol.  |
`-----------------------------------------------*/

static void
yydestruct (const char *yymsg,
            yysymbol_kind_t yykind, YYSTYPE *yyvaluep, vexel::kernel::grammar::ParseContext& context)
{
  YY_USE (yyvaluep);
  YY_USE (context);
  if (!yymsg)
    yymsg = "Deleting";
  YY_SYMBOL_PRINT (yymsg, yykind, yyvaluep, yylocationp);

  YY_IGNORE_MAYBE_UNINITIALIZED_BEGIN
  switch (yykind)
    {
    case YYSYMBOL_ELSE: /* ELSE  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_FOR: /* FOR  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_IF: /* IF  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_INT: /* INT  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_FLOAT: /* FLOAT  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_STRING: /* STRING  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_OBJECT: /* OBJECT  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_DO: /* DO  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_WHILE: /* WHILE  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_ANDAND: /* ANDAND  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_EQ: /* EQ  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_NE: /* NE  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_GE: /* GE  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_LE: /* LE  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_OROR: /* OROR  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_IDENTIFIER: /* IDENTIFIER  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_INT_LITERAL: /* INT_LITERAL  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_FLOAT_LITERAL: /* FLOAT_LITERAL  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_STRING_LITERAL: /* STRING_LITERAL  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_BREAK: /* BREAK  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_CONTINUE: /* CONTINUE  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_VEC2: /* VEC2  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_VEC3: /* VEC3  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_VEC4: /* VEC4  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_MAT22: /* MAT22  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_MAT33: /* MAT33  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_MAT44: /* MAT44  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_SHL: /* SHL  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_SHR: /* SHR  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_VOID: /* VOID  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_RETURN: /* RETURN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_INC: /* INC  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_DEC: /* DEC  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_SUSPEND: /* SUSPEND  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_NULL_KEYWORD: /* NULL_KEYWORD  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_ADD_ASSIGN: /* ADD_ASSIGN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_SUB_ASSIGN: /* SUB_ASSIGN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_MUL_ASSIGN: /* MUL_ASSIGN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_DIV_ASSIGN: /* DIV_ASSIGN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_OR_ASSIGN: /* OR_ASSIGN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_AND_ASSIGN: /* AND_ASSIGN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_XOR_ASSIGN: /* XOR_ASSIGN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_SHL_ASSIGN: /* SHL_ASSIGN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_SHR_ASSIGN: /* SHR_ASSIGN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_MOD_ASSIGN: /* MOD_ASSIGN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_NEW: /* NEW  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_ARRAYSIZE: /* ARRAYSIZE  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_RESIZEARRAY: /* RESIZEARRAY  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_51_: /* '<'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_52_: /* '>'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_53_: /* '+'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_54_: /* '-'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_55_: /* '|'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_56_: /* '&'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_57_: /* '^'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_58_: /* '*'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_59_: /* '/'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_60_: /* '%'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_THEN: /* THEN  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_62_: /* '('  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_63_: /* ')'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_64_: /* '{'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_65_: /* '}'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_66_: /* ','  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_67_: /* '['  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_68_: /* ']'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_69_: /* ';'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_70_: /* '='  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_71_: /* '!'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_72_: /* '~'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_73_: /* '.'  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_script_root: /* script_root  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_function_list: /* function_list  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_function_header: /* function_header  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_function_definition: /* function_definition  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_type_spec: /* type_spec  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_param_list_opt: /* param_list_opt  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_param_list: /* param_list  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_param: /* param  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_block_stmt: /* block_stmt  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_block_open: /* block_open  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_block_close: /* block_close  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_stmt_list_opt: /* stmt_list_opt  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_stmt_list: /* stmt_list  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_decl_stmt: /* decl_stmt  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_decl: /* decl  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_declarator: /* declarator  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_stmt: /* stmt  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_control_stmt: /* control_stmt  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_for_keyword: /* for_keyword  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_simple_stmt: /* simple_stmt  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_for_condition: /* for_condition  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_for_init: /* for_init  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_for_step: /* for_step  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_body_stmt: /* body_stmt  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_name_ref: /* name_ref  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_expr: /* expr  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_unary_expr: /* unary_expr  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_postfix_expr: /* postfix_expr  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_array_literal: /* array_literal  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_element_list: /* element_list  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_call_expr: /* call_expr  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_arg_list_opt: /* arg_list_opt  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_arg_list: /* arg_list  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

    case YYSYMBOL_command_call: /* command_call  */
            { vexel::kernel::releaseParseItem((*yyvaluep)); }
        break;

      default:
        break;
    }
  YY_IGNORE_MAYBE_UNINITIALIZED_END
}






/*----------.
| yyparse.  |
`----------*/

int
yyparse (vexel::kernel::grammar::ParseContext& context)
{
/* Lookahead token kind.  */
int yychar;


/* The semantic value of the lookahead symbol.  */
/* Default value used for initialization, for pacifying older GCCs
   or non-GCC compilers.  */
YY_INITIAL_VALUE (static YYSTYPE yyval_default;)
YYSTYPE yylval YY_INITIAL_VALUE (= yyval_default);

    /* Number of syntax errors so far.  */
    int yynerrs = 0;

    yy_state_fast_t yystate = 0;
    /* Number of tokens to shift before error messages enabled.  */
    int yyerrstatus = 0;

    /* Refer to the stacks through separate pointers, to allow yyoverflow
       to reallocate them elsewhere.  */

    /* Their size.  */
    YYPTRDIFF_T yystacksize = YYINITDEPTH;

    /* The state stack: array, bottom, top.  */
    yy_state_t yyssa[YYINITDEPTH];
    yy_state_t *yyss = yyssa;
    yy_state_t *yyssp = yyss;

    /* The semantic value stack: array, bottom, top.  */
    YYSTYPE yyvsa[YYINITDEPTH];
    YYSTYPE *yyvs = yyvsa;
    YYSTYPE *yyvsp = yyvs;

  int yyn;
  /* The return value of yyparse.  */
  int yyresult;
  /* Lookahead symbol kind.  */
  yysymbol_kind_t yytoken = YYSYMBOL_YYEMPTY;
  /* The variables used to return semantic value and location from the
     action routines.  */
  YYSTYPE yyval;



#define YYPOPSTACK(N)   (yyvsp -= (N), yyssp -= (N))

  /* The number of symbols on the RHS of the reduced rule.
     Keep to zero when no symbol should be popped.  */
  int yylen = 0;

  YYDPRINTF ((stderr, "Starting parse\n"));

  yychar = SCRIPT_YYEMPTY; /* Cause a token to be read.  */

  goto yysetstate;


/*------------------------------------------------------------.
| yynewstate -- push a new state, which is found in yystate.  |
`------------------------------------------------------------*/
yynewstate:
  /* In all cases, when you get here, the value and location stacks
     have just been pushed.  So pushing a state here evens the stacks.  */
  yyssp++;


/*--------------------------------------------------------------------.
| yysetstate -- set current state (the top of the stack) to yystate.  |
`--------------------------------------------------------------------*/
yysetstate:
  YYDPRINTF ((stderr, "Entering state %d\n", yystate));
  YY_ASSERT (0 <= yystate && yystate < YYNSTATES);
  YY_IGNORE_USELESS_CAST_BEGIN
  *yyssp = YY_CAST (yy_state_t, yystate);
  YY_IGNORE_USELESS_CAST_END
  YY_STACK_PRINT (yyss, yyssp);

  if (yyss + yystacksize - 1 <= yyssp)
#if !defined yyoverflow && !defined YYSTACK_RELOCATE
    YYNOMEM;
#else
    {
      /* Get the current used size of the three stacks, in elements.  */
      YYPTRDIFF_T yysize = yyssp - yyss + 1;

# if defined yyoverflow
      {
        /* Give user a chance to reallocate the stack.  Use copies of
           these so that the &'s don't force the real ones into
           memory.  */
        yy_state_t *yyss1 = yyss;
        YYSTYPE *yyvs1 = yyvs;

        /* Each stack pointer address is followed by the size of the
           data in use in that stack, in bytes.  This used to be a
           conditional around just the two extra args, but that might
           be undefined if yyoverflow is a macro.  */
        yyoverflow (YY_("memory exhausted"),
                    &yyss1, yysize * YYSIZEOF (*yyssp),
                    &yyvs1, yysize * YYSIZEOF (*yyvsp),
                    &yystacksize);
        yyss = yyss1;
        yyvs = yyvs1;
      }
# else /* defined YYSTACK_RELOCATE */
      /* Extend the stack our own way.  */
      if (YYMAXDEPTH <= yystacksize)
        YYNOMEM;
      yystacksize *= 2;
      if (YYMAXDEPTH < yystacksize)
        yystacksize = YYMAXDEPTH;

      {
        yy_state_t *yyss1 = yyss;
        union yyalloc *yyptr =
          YY_CAST (union yyalloc *,
                   YYSTACK_ALLOC (YY_CAST (YYSIZE_T, YYSTACK_BYTES (yystacksize))));
        if (! yyptr)
          YYNOMEM;
        YYSTACK_RELOCATE (yyss_alloc, yyss);
        YYSTACK_RELOCATE (yyvs_alloc, yyvs);
#  undef YYSTACK_RELOCATE
        if (yyss1 != yyssa)
          YYSTACK_FREE (yyss1);
      }
# endif

      yyssp = yyss + yysize - 1;
      yyvsp = yyvs + yysize - 1;

      YY_IGNORE_USELESS_CAST_BEGIN
      YYDPRINTF ((stderr, "Stack size increased to %ld\n",
                  YY_CAST (long, yystacksize)));
      YY_IGNORE_USELESS_CAST_END

      if (yyss + yystacksize - 1 <= yyssp)
        YYABORT;
    }
#endif /* !defined yyoverflow && !defined YYSTACK_RELOCATE */


  if (yystate == YYFINAL)
    YYACCEPT;

  goto yybackup;


/*-----------.
| yybackup.  |
`-----------*/
yybackup:
  /* Do appropriate processing given the current state.  Read a
     lookahead token if we need one and don't already have one.  */

  /* First try to decide what to do without reference to lookahead token.  */
  yyn = yypact[yystate];
  if (yypact_value_is_default (yyn))
    goto yydefault;

  /* Not known => get a lookahead token if don't already have one.  */

  /* YYCHAR is either empty, or end-of-input, or a valid lookahead.  */
  if (yychar == SCRIPT_YYEMPTY)
    {
      YYDPRINTF ((stderr, "Reading a token\n"));
      yychar = yylex (&yylval, context);
    }

  if (yychar <= SCRIPT_YYEOF)
    {
      yychar = SCRIPT_YYEOF;
      yytoken = YYSYMBOL_YYEOF;
      YYDPRINTF ((stderr, "Now at end of input.\n"));
    }
  else if (yychar == SCRIPT_YYerror)
    {
      /* The scanner already issued an error message, process directly
         to error recovery.  But do not keep the error token as
         lookahead, it is too special and may lead us to an endless
         loop in error recovery. */
      yychar = SCRIPT_YYUNDEF;
      yytoken = YYSYMBOL_YYerror;
      goto yyerrlab1;
    }
  else
    {
      yytoken = YYTRANSLATE (yychar);
      YY_SYMBOL_PRINT ("Next token is", yytoken, &yylval, &yylloc);
    }

  /* If the proper action on seeing token YYTOKEN is to reduce or to
     detect an error, take that action.  */
  yyn += yytoken;
  if (yyn < 0 || YYLAST < yyn || yycheck[yyn] != yytoken)
    goto yydefault;
  yyn = yytable[yyn];
  if (yyn <= 0)
    {
      if (yytable_value_is_error (yyn))
        goto yyerrlab;
      yyn = -yyn;
      goto yyreduce;
    }

  /* Count tokens shifted since error; after three, turn off error
     status.  */
  if (yyerrstatus)
    yyerrstatus--;

  /* Shift the lookahead token.  */
  YY_SYMBOL_PRINT ("Shifting", yytoken, &yylval, &yylloc);
  yystate = yyn;
  YY_IGNORE_MAYBE_UNINITIALIZED_BEGIN
  *++yyvsp = yylval;
  YY_IGNORE_MAYBE_UNINITIALIZED_END

  /* Discard the shifted token.  */
  yychar = SCRIPT_YYEMPTY;
  goto yynewstate;


/*-----------------------------------------------------------.
| yydefault -- do the default action for the current state.  |
`-----------------------------------------------------------*/
yydefault:
  yyn = yydefact[yystate];
  if (yyn == 0)
    goto yyerrlab;
  goto yyreduce;


/*-----------------------------.
| yyreduce -- do a reduction.  |
`-----------------------------*/
yyreduce:
  /* yyn is the number of a rule to reduce with.  */
  yylen = yyr2[yyn];

  /* If YYLEN is nonzero, implement the default value of the action:
     '$$ = $1'.

     Otherwise, the following line sets YYVAL to garbage.
     This behavior is undocumented and Bison
     users should not rely upon it.  Assigning to YYVAL
     unconditionally makes the parser a bit smaller, and it avoids a
     GCC warning that YYVAL may be used uninitialized.  */
  yyval = yyvsp[1-yylen];


  YY_REDUCE_PRINT (yyn);
  switch (yyn)
    {
  case 2: /* script_root: %empty  */
                                                        { ACTION(1, yyval, nullptr, 0); }
    break;

  case 3: /* script_root: function_list  */
                                                        { ACTION(2, yyval, &yyvsp[0], 1); }
    break;

  case 4: /* function_list: function_definition  */
                                                        { ACTION(3, yyval, &yyvsp[0], 1); }
    break;

  case 5: /* function_list: function_list function_definition  */
                                                        { ACTION(4, yyval, &yyvsp[-1], 2); }
    break;

  case 6: /* function_header: type_spec IDENTIFIER '(' param_list_opt ')'  */
                                                        { ACTION(5, yyval, &yyvsp[-4], 5); }
    break;

  case 7: /* function_definition: function_header '{' stmt_list_opt '}'  */
                                                        { ACTION(6, yyval, &yyvsp[-3], 4); }
    break;

  case 8: /* type_spec: INT  */
                                                        { ACTION(7, yyval, &yyvsp[0], 1); }
    break;

  case 9: /* type_spec: FLOAT  */
                                                        { ACTION(8, yyval, &yyvsp[0], 1); }
    break;

  case 10: /* type_spec: STRING  */
                                                        { ACTION(9, yyval, &yyvsp[0], 1); }
    break;

  case 11: /* type_spec: VEC2  */
                                                        { ACTION(10, yyval, &yyvsp[0], 1); }
    break;

  case 12: /* type_spec: VEC3  */
                                                        { ACTION(11, yyval, &yyvsp[0], 1); }
    break;

  case 13: /* type_spec: VEC4  */
                                                        { ACTION(12, yyval, &yyvsp[0], 1); }
    break;

  case 14: /* type_spec: MAT22  */
                                                        { ACTION(13, yyval, &yyvsp[0], 1); }
    break;

  case 15: /* type_spec: MAT33  */
                                                        { ACTION(14, yyval, &yyvsp[0], 1); }
    break;

  case 16: /* type_spec: MAT44  */
                                                        { ACTION(15, yyval, &yyvsp[0], 1); }
    break;

  case 17: /* type_spec: OBJECT  */
                                                        { ACTION(16, yyval, &yyvsp[0], 1); }
    break;

  case 18: /* type_spec: VOID  */
                                                        { ACTION(17, yyval, &yyvsp[0], 1); }
    break;

  case 19: /* type_spec: name_ref  */
                                                        { ACTION(18, yyval, &yyvsp[0], 1); }
    break;

  case 20: /* param_list_opt: %empty  */
                                                        { ACTION(19, yyval, nullptr, 0); }
    break;

  case 21: /* param_list_opt: param_list  */
                                                        { ACTION(20, yyval, &yyvsp[0], 1); }
    break;

  case 22: /* param_list: param  */
                                                        { ACTION(21, yyval, &yyvsp[0], 1); }
    break;

  case 23: /* param_list: param_list ',' param  */
                                                        { ACTION(22, yyval, &yyvsp[-2], 3); }
    break;

  case 24: /* param: type_spec IDENTIFIER  */
                                                        { ACTION(23, yyval, &yyvsp[-1], 2); }
    break;

  case 25: /* param: type_spec IDENTIFIER '[' ']'  */
                                                        { ACTION(24, yyval, &yyvsp[-3], 4); }
    break;

  case 26: /* block_stmt: block_open stmt_list_opt block_close  */
                                                        { ACTION(25, yyval, &yyvsp[-2], 3); }
    break;

  case 27: /* block_open: '{'  */
                                                        { ACTION(26, yyval, &yyvsp[0], 1); }
    break;

  case 28: /* block_close: '}'  */
                                                        { ACTION(27, yyval, &yyvsp[0], 1); }
    break;

  case 29: /* stmt_list_opt: %empty  */
                                                        { ACTION(28, yyval, nullptr, 0); }
    break;

  case 30: /* stmt_list_opt: stmt_list  */
                                                        { ACTION(29, yyval, &yyvsp[0], 1); }
    break;

  case 31: /* stmt_list: block_stmt  */
                                                        { ACTION(30, yyval, &yyvsp[0], 1); }
    break;

  case 32: /* stmt_list: stmt  */
                                                        { ACTION(31, yyval, &yyvsp[0], 1); }
    break;

  case 33: /* stmt_list: decl_stmt  */
                                                        { ACTION(32, yyval, &yyvsp[0], 1); }
    break;

  case 34: /* stmt_list: stmt_list block_stmt  */
                                                        { ACTION(33, yyval, &yyvsp[-1], 2); }
    break;

  case 35: /* stmt_list: stmt_list stmt  */
                                                        { ACTION(34, yyval, &yyvsp[-1], 2); }
    break;

  case 36: /* stmt_list: stmt_list decl_stmt  */
                                                        { ACTION(35, yyval, &yyvsp[-1], 2); }
    break;

  case 37: /* decl_stmt: decl ';'  */
                                                        { ACTION(36, yyval, &yyvsp[-1], 2); }
    break;

  case 38: /* decl: declarator  */
                                                        { ACTION(37, yyval, &yyvsp[0], 1); }
    break;

  case 39: /* decl: declarator '=' expr  */
                                                        { ACTION(38, yyval, &yyvsp[-2], 3); }
    break;

  case 40: /* declarator: type_spec IDENTIFIER  */
                                                        { ACTION(39, yyval, &yyvsp[-1], 2); }
    break;

  case 41: /* declarator: type_spec IDENTIFIER '[' ']'  */
                                                        { ACTION(40, yyval, &yyvsp[-3], 4); }
    break;

  case 42: /* declarator: type_spec IDENTIFIER '[' INT_LITERAL ']'  */
                                                        { ACTION(41, yyval, &yyvsp[-4], 5); }
    break;

  case 43: /* stmt: simple_stmt ';'  */
                                                        { ACTION(42, yyval, &yyvsp[-1], 2); }
    break;

  case 44: /* stmt: call_expr ';'  */
                                                        { ACTION(43, yyval, &yyvsp[-1], 2); }
    break;

  case 45: /* stmt: control_stmt  */
                                                        { ACTION(44, yyval, &yyvsp[0], 1); }
    break;

  case 46: /* stmt: control_stmt ';'  */
                                                        { ACTION(45, yyval, &yyvsp[-1], 2); }
    break;

  case 47: /* control_stmt: IF '(' expr ')' body_stmt  */
                                                        { ACTION(46, yyval, &yyvsp[-4], 5); }
    break;

  case 48: /* control_stmt: IF '(' expr ')' body_stmt ELSE body_stmt  */
                                                        { ACTION(47, yyval, &yyvsp[-6], 7); }
    break;

  case 49: /* control_stmt: for_keyword '(' for_init ';' for_condition ';' for_step ')' body_stmt  */
                                                        { ACTION(48, yyval, &yyvsp[-8], 9); }
    break;

  case 50: /* control_stmt: WHILE '(' expr ')' body_stmt  */
                                                        { ACTION(49, yyval, &yyvsp[-4], 5); }
    break;

  case 51: /* control_stmt: DO body_stmt WHILE '(' expr ')' ';'  */
                                                        { ACTION(50, yyval, &yyvsp[-6], 7); }
    break;

  case 52: /* for_keyword: FOR  */
                                                        { ACTION(51, yyval, &yyvsp[0], 1); }
    break;

  case 53: /* simple_stmt: postfix_expr '=' expr  */
                                                        { ACTION(52, yyval, &yyvsp[-2], 3); }
    break;

  case 54: /* simple_stmt: postfix_expr ADD_ASSIGN expr  */
                                                        { ACTION(53, yyval, &yyvsp[-2], 3); }
    break;

  case 55: /* simple_stmt: postfix_expr SUB_ASSIGN expr  */
                                                        { ACTION(54, yyval, &yyvsp[-2], 3); }
    break;

  case 56: /* simple_stmt: postfix_expr MUL_ASSIGN expr  */
                                                        { ACTION(55, yyval, &yyvsp[-2], 3); }
    break;

  case 57: /* simple_stmt: postfix_expr DIV_ASSIGN expr  */
                                                        { ACTION(56, yyval, &yyvsp[-2], 3); }
    break;

  case 58: /* simple_stmt: postfix_expr OR_ASSIGN expr  */
                                                        { ACTION(57, yyval, &yyvsp[-2], 3); }
    break;

  case 59: /* simple_stmt: postfix_expr AND_ASSIGN expr  */
                                                        { ACTION(58, yyval, &yyvsp[-2], 3); }
    break;

  case 60: /* simple_stmt: postfix_expr XOR_ASSIGN expr  */
                                                        { ACTION(59, yyval, &yyvsp[-2], 3); }
    break;

  case 61: /* simple_stmt: postfix_expr SHL_ASSIGN expr  */
                                                        { ACTION(60, yyval, &yyvsp[-2], 3); }
    break;

  case 62: /* simple_stmt: postfix_expr SHR_ASSIGN expr  */
                                                        { ACTION(61, yyval, &yyvsp[-2], 3); }
    break;

  case 63: /* simple_stmt: postfix_expr MOD_ASSIGN expr  */
                                                        { ACTION(62, yyval, &yyvsp[-2], 3); }
    break;

  case 64: /* simple_stmt: BREAK  */
                                                        { ACTION(63, yyval, &yyvsp[0], 1); }
    break;

  case 65: /* simple_stmt: CONTINUE  */
                                                        { ACTION(64, yyval, &yyvsp[0], 1); }
    break;

  case 66: /* simple_stmt: INC postfix_expr  */
                                                        { ACTION(65, yyval, &yyvsp[-1], 2); }
    break;

  case 67: /* simple_stmt: postfix_expr INC  */
                                                        { ACTION(66, yyval, &yyvsp[-1], 2); }
    break;

  case 68: /* simple_stmt: DEC postfix_expr  */
                                                        { ACTION(67, yyval, &yyvsp[-1], 2); }
    break;

  case 69: /* simple_stmt: postfix_expr DEC  */
                                                        { ACTION(68, yyval, &yyvsp[-1], 2); }
    break;

  case 70: /* simple_stmt: RETURN  */
                                                        { ACTION(69, yyval, &yyvsp[0], 1); }
    break;

  case 71: /* simple_stmt: RETURN expr  */
                                                        { ACTION(70, yyval, &yyvsp[-1], 2); }
    break;

  case 72: /* for_condition: %empty  */
                                                        { ACTION(71, yyval, nullptr, 0); }
    break;

  case 73: /* for_condition: expr  */
                                                        { ACTION(72, yyval, &yyvsp[0], 1); }
    break;

  case 74: /* for_init: %empty  */
                                                        { ACTION(73, yyval, nullptr, 0); }
    break;

  case 75: /* for_init: simple_stmt  */
                                                        { ACTION(74, yyval, &yyvsp[0], 1); }
    break;

  case 76: /* for_init: decl  */
                                                        { ACTION(75, yyval, &yyvsp[0], 1); }
    break;

  case 77: /* for_step: %empty  */
                                                        { ACTION(76, yyval, nullptr, 0); }
    break;

  case 78: /* for_step: simple_stmt  */
                                                        { ACTION(77, yyval, &yyvsp[0], 1); }
    break;

  case 79: /* body_stmt: stmt  */
                                                        { ACTION(78, yyval, &yyvsp[0], 1); }
    break;

  case 80: /* body_stmt: block_stmt  */
                                                        { ACTION(79, yyval, &yyvsp[0], 1); }
    break;

  case 81: /* name_ref: IDENTIFIER  */
                                                        { ACTION(80, yyval, &yyvsp[0], 1); }
    break;

  case 82: /* expr: expr '+' expr  */
                                                        { ACTION(81, yyval, &yyvsp[-2], 3); }
    break;

  case 83: /* expr: expr '-' expr  */
                                                        { ACTION(82, yyval, &yyvsp[-2], 3); }
    break;

  case 84: /* expr: expr '*' expr  */
                                                        { ACTION(83, yyval, &yyvsp[-2], 3); }
    break;

  case 85: /* expr: expr '/' expr  */
                                                        { ACTION(84, yyval, &yyvsp[-2], 3); }
    break;

  case 86: /* expr: expr '%' expr  */
                                                        { ACTION(85, yyval, &yyvsp[-2], 3); }
    break;

  case 87: /* expr: expr '|' expr  */
                                                        { ACTION(86, yyval, &yyvsp[-2], 3); }
    break;

  case 88: /* expr: expr '&' expr  */
                                                        { ACTION(87, yyval, &yyvsp[-2], 3); }
    break;

  case 89: /* expr: expr '^' expr  */
                                                        { ACTION(88, yyval, &yyvsp[-2], 3); }
    break;

  case 90: /* expr: expr SHR expr  */
                                                        { ACTION(89, yyval, &yyvsp[-2], 3); }
    break;

  case 91: /* expr: expr SHL expr  */
                                                        { ACTION(90, yyval, &yyvsp[-2], 3); }
    break;

  case 92: /* expr: expr EQ expr  */
                                                        { ACTION(91, yyval, &yyvsp[-2], 3); }
    break;

  case 93: /* expr: expr NE expr  */
                                                        { ACTION(92, yyval, &yyvsp[-2], 3); }
    break;

  case 94: /* expr: expr GE expr  */
                                                        { ACTION(93, yyval, &yyvsp[-2], 3); }
    break;

  case 95: /* expr: expr LE expr  */
                                                        { ACTION(94, yyval, &yyvsp[-2], 3); }
    break;

  case 96: /* expr: expr '>' expr  */
                                                        { ACTION(95, yyval, &yyvsp[-2], 3); }
    break;

  case 97: /* expr: expr '<' expr  */
                                                        { ACTION(96, yyval, &yyvsp[-2], 3); }
    break;

  case 98: /* expr: expr ANDAND expr  */
                                                        { ACTION(97, yyval, &yyvsp[-2], 3); }
    break;

  case 99: /* expr: expr OROR expr  */
                                                        { ACTION(98, yyval, &yyvsp[-2], 3); }
    break;

  case 100: /* expr: unary_expr  */
                                                        { ACTION(99, yyval, &yyvsp[0], 1); }
    break;

  case 101: /* unary_expr: '-' unary_expr  */
                                                        { ACTION(100, yyval, &yyvsp[-1], 2); }
    break;

  case 102: /* unary_expr: '!' unary_expr  */
                                                        { ACTION(101, yyval, &yyvsp[-1], 2); }
    break;

  case 103: /* unary_expr: '~' unary_expr  */
                                                        { ACTION(102, yyval, &yyvsp[-1], 2); }
    break;

  case 104: /* unary_expr: INC postfix_expr  */
                                                        { ACTION(103, yyval, &yyvsp[-1], 2); }
    break;

  case 105: /* unary_expr: postfix_expr INC  */
                                                        { ACTION(104, yyval, &yyvsp[-1], 2); }
    break;

  case 106: /* unary_expr: DEC postfix_expr  */
                                                        { ACTION(105, yyval, &yyvsp[-1], 2); }
    break;

  case 107: /* unary_expr: postfix_expr DEC  */
                                                        { ACTION(106, yyval, &yyvsp[-1], 2); }
    break;

  case 108: /* unary_expr: postfix_expr  */
                                                        { ACTION(107, yyval, &yyvsp[0], 1); }
    break;

  case 109: /* postfix_expr: INT_LITERAL  */
                                                        { ACTION(108, yyval, &yyvsp[0], 1); }
    break;

  case 110: /* postfix_expr: FLOAT_LITERAL  */
                                                        { ACTION(109, yyval, &yyvsp[0], 1); }
    break;

  case 111: /* postfix_expr: STRING_LITERAL  */
                                                        { ACTION(110, yyval, &yyvsp[0], 1); }
    break;

  case 112: /* postfix_expr: array_literal  */
                                                        { ACTION(111, yyval, &yyvsp[0], 1); }
    break;

  case 113: /* postfix_expr: NULL_KEYWORD  */
                                                        { ACTION(112, yyval, &yyvsp[0], 1); }
    break;

  case 114: /* postfix_expr: name_ref  */
                                                        { ACTION(113, yyval, &yyvsp[0], 1); }
    break;

  case 115: /* postfix_expr: postfix_expr '[' expr ']'  */
                                                        { ACTION(114, yyval, &yyvsp[-3], 4); }
    break;

  case 116: /* postfix_expr: postfix_expr '[' expr ',' expr ']'  */
                                                        { ACTION(115, yyval, &yyvsp[-5], 6); }
    break;

  case 117: /* postfix_expr: postfix_expr '.' name_ref  */
                                                        { ACTION(116, yyval, &yyvsp[-2], 3); }
    break;

  case 118: /* postfix_expr: '(' expr ')'  */
                                                        { ACTION(117, yyval, &yyvsp[-2], 3); }
    break;

  case 119: /* postfix_expr: call_expr  */
                                                        { ACTION(118, yyval, &yyvsp[0], 1); }
    break;

  case 120: /* array_literal: '[' element_list ']'  */
                                                        { ACTION(119, yyval, &yyvsp[-2], 3); }
    break;

  case 121: /* element_list: expr  */
                                                        { ACTION(120, yyval, &yyvsp[0], 1); }
    break;

  case 122: /* element_list: element_list ',' expr  */
                                                        { ACTION(121, yyval, &yyvsp[-2], 3); }
    break;

  case 123: /* call_expr: INT '(' expr ')'  */
                                                        { ACTION(122, yyval, &yyvsp[-3], 4); }
    break;

  case 124: /* call_expr: FLOAT '(' expr ')'  */
                                                        { ACTION(123, yyval, &yyvsp[-3], 4); }
    break;

  case 125: /* call_expr: STRING '(' expr ')'  */
                                                        { ACTION(124, yyval, &yyvsp[-3], 4); }
    break;

  case 126: /* call_expr: VEC2 '(' expr ')'  */
                                                        { ACTION(125, yyval, &yyvsp[-3], 4); }
    break;

  case 127: /* call_expr: VEC3 '(' expr ')'  */
                                                        { ACTION(126, yyval, &yyvsp[-3], 4); }
    break;

  case 128: /* call_expr: VEC4 '(' expr ')'  */
                                                        { ACTION(127, yyval, &yyvsp[-3], 4); }
    break;

  case 129: /* call_expr: MAT22 '(' expr ')'  */
                                                        { ACTION(128, yyval, &yyvsp[-3], 4); }
    break;

  case 130: /* call_expr: MAT33 '(' expr ')'  */
                                                        { ACTION(129, yyval, &yyvsp[-3], 4); }
    break;

  case 131: /* call_expr: MAT44 '(' expr ')'  */
                                                        { ACTION(130, yyval, &yyvsp[-3], 4); }
    break;

  case 132: /* call_expr: OBJECT '(' expr ')'  */
                                                        { ACTION(131, yyval, &yyvsp[-3], 4); }
    break;

  case 133: /* call_expr: ARRAYSIZE '(' expr ')'  */
                                                        { ACTION(132, yyval, &yyvsp[-3], 4); }
    break;

  case 134: /* call_expr: RESIZEARRAY '(' expr ',' expr ')'  */
                                                        { ACTION(133, yyval, &yyvsp[-5], 6); }
    break;

  case 135: /* call_expr: NEW IDENTIFIER '(' expr ')'  */
                                                        { ACTION(134, yyval, &yyvsp[-4], 5); }
    break;

  case 136: /* call_expr: NEW IDENTIFIER  */
                                                        { ACTION(135, yyval, &yyvsp[-1], 2); }
    break;

  case 137: /* call_expr: command_call  */
                                                        { ACTION(136, yyval, &yyvsp[0], 1); }
    break;

  case 138: /* call_expr: IDENTIFIER '(' arg_list_opt ')'  */
                                                        { ACTION(137, yyval, &yyvsp[-3], 4); }
    break;

  case 139: /* arg_list_opt: %empty  */
                                                        { ACTION(138, yyval, nullptr, 0); }
    break;

  case 140: /* arg_list_opt: arg_list  */
                                                        { ACTION(139, yyval, &yyvsp[0], 1); }
    break;

  case 141: /* arg_list: expr  */
                                                        { ACTION(140, yyval, &yyvsp[0], 1); }
    break;

  case 142: /* arg_list: arg_list ',' expr  */
                                                        { ACTION(141, yyval, &yyvsp[-2], 3); }
    break;

  case 143: /* command_call: postfix_expr '.' name_ref '(' arg_list_opt ')'  */
                                                        { ACTION(142, yyval, &yyvsp[-5], 6); }
    break;



      default: break;
    }
  /* User semantic actions sometimes alter yychar, and that requires
     that yytoken be updated with the new translation.  We take the
     approach of translating immediately before every use of yytoken.
     One alternative is translating here after every semantic action,
     but that translation would be missed if the semantic action invokes
     YYABORT, YYACCEPT, or YYERROR immediately after altering yychar or
     if it invokes YYBACKUP.  In the case of YYABORT or YYACCEPT, an
     incorrect destructor might then be invoked immediately.  In the
     case of YYERROR or YYBACKUP, subsequent parser actions might lead
     to an incorrect destructor call or verbose syntax error message
     before the lookahead is translated.  */
  YY_SYMBOL_PRINT ("-> $$ =", YY_CAST (yysymbol_kind_t, yyr1[yyn]), &yyval, &yyloc);

  YYPOPSTACK (yylen);
  yylen = 0;

  *++yyvsp = yyval;

  /* Now 'shift' the result of the reduction.  Determine what state
     that goes to, based on the state we popped back to and the rule
     number reduced by.  */
  {
    const int yylhs = yyr1[yyn] - YYNTOKENS;
    const int yyi = yypgoto[yylhs] + *yyssp;
    yystate = (0 <= yyi && yyi <= YYLAST && yycheck[yyi] == *yyssp
               ? yytable[yyi]
               : yydefgoto[yylhs]);
  }

  goto yynewstate;


/*--------------------------------------.
| yyerrlab -- here on detecting error.  |
`--------------------------------------*/
yyerrlab:
  /* Make sure we have latest lookahead translation.  See comments at
     user semantic actions for why this is necessary.  */
  yytoken = yychar == SCRIPT_YYEMPTY ? YYSYMBOL_YYEMPTY : YYTRANSLATE (yychar);
  /* If not already recovering from an error, report this error.  */
  if (!yyerrstatus)
    {
      ++yynerrs;
      yyerror (context, YY_("syntax error"));
    }

  if (yyerrstatus == 3)
    {
      /* If just tried and failed to reuse lookahead token after an
         error, discard it.  */

      if (yychar <= SCRIPT_YYEOF)
        {
          /* Return failure if at end of input.  */
          if (yychar == SCRIPT_YYEOF)
            YYABORT;
        }
      else
        {
          yydestruct ("Error: discarding",
                      yytoken, &yylval, context);
          yychar = SCRIPT_YYEMPTY;
        }
    }

  /* Else will try to reuse lookahead token after shifting the error
     token.  */
  goto yyerrlab1;


/*---------------------------------------------------.
| yyerrorlab -- error raised explicitly by YYERROR.  |
`---------------------------------------------------*/
yyerrorlab:
  /* Pacify compilers when the user code never invokes YYERROR and the
     label yyerrorlab therefore never appears in user code.  */
  if (0)
    YYERROR;
  ++yynerrs;

  /* Do not reclaim the symbols of the rule whose action triggered
     this YYERROR.  */
  YYPOPSTACK (yylen);
  yylen = 0;
  YY_STACK_PRINT (yyss, yyssp);
  yystate = *yyssp;
  goto yyerrlab1;


/*-------------------------------------------------------------.
| yyerrlab1 -- common code for both syntax error and YYERROR.  |
`-------------------------------------------------------------*/
yyerrlab1:
  yyerrstatus = 3;      /* Each real token shifted decrements this.  */

  /* Pop stack until we find a state that shifts the error token.  */
  for (;;)
    {
      yyn = yypact[yystate];
      if (!yypact_value_is_default (yyn))
        {
          yyn += YYSYMBOL_YYerror;
          if (0 <= yyn && yyn <= YYLAST && yycheck[yyn] == YYSYMBOL_YYerror)
            {
              yyn = yytable[yyn];
              if (0 < yyn)
                break;
            }
        }

      /* Pop the current state because it cannot handle the error token.  */
      if (yyssp == yyss)
        YYABORT;


      yydestruct ("Error: popping",
                  YY_ACCESSING_SYMBOL (yystate), yyvsp, context);
      YYPOPSTACK (1);
      yystate = *yyssp;
      YY_STACK_PRINT (yyss, yyssp);
    }

  YY_IGNORE_MAYBE_UNINITIALIZED_BEGIN
  *++yyvsp = yylval;
  YY_IGNORE_MAYBE_UNINITIALIZED_END


  /* Shift the error token.  */
  YY_SYMBOL_PRINT ("Shifting", YY_ACCESSING_SYMBOL (yyn), yyvsp, yylsp);

  yystate = yyn;
  goto yynewstate;


/*-------------------------------------.
| yyacceptlab -- YYACCEPT comes here.  |
`-------------------------------------*/
yyacceptlab:
  yyresult = 0;
  goto yyreturnlab;


/*-----------------------------------.
| yyabortlab -- YYABORT comes here.  |
`-----------------------------------*/
yyabortlab:
  yyresult = 1;
  goto yyreturnlab;


/*-----------------------------------------------------------.
| yyexhaustedlab -- YYNOMEM (memory exhaustion) comes here.  |
`-----------------------------------------------------------*/
yyexhaustedlab:
  yyerror (context, YY_("memory exhausted"));
  yyresult = 2;
  goto yyreturnlab;


/*----------------------------------------------------------.
| yyreturnlab -- parsing is finished, clean up and return.  |
`----------------------------------------------------------*/
yyreturnlab:
  if (yychar != SCRIPT_YYEMPTY)
    {
      /* Make sure we have latest lookahead translation.  See comments at
         user semantic actions for why this is necessary.  */
      yytoken = YYTRANSLATE (yychar);
      yydestruct ("Cleanup: discarding lookahead",
                  yytoken, &yylval, context);
    }
  /* Do not reclaim the symbols of the rule whose action triggered
     this YYABORT or YYACCEPT.  */
  YYPOPSTACK (yylen);
  YY_STACK_PRINT (yyss, yyssp);
  while (yyssp != yyss)
    {
      yydestruct ("Cleanup: popping",
                  YY_ACCESSING_SYMBOL (+*yyssp), yyvsp, context);
      YYPOPSTACK (1);
    }
#ifndef yyoverflow
  if (yyss != yyssa)
    YYSTACK_FREE (yyss);
#endif

  return yyresult;
}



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
