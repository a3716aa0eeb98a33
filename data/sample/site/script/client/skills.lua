-- The skill page's extra use conditions: per skill id up to three pairs of
-- a condition kind and its value (1 own HP at most, 3 battle round at
-- least, 4 target HP at most, 6 target type, 30 a quest script's check).
SkillManager = SkillManager or {}
SkillManager.SkillExtraLuaInfo = {
    [1] = { condition1 = 3, conditionvalue1 = 2 },
    [5] = { condition1 = 4, conditionvalue1 = 500, condition2 = 6, conditionvalue2 = 1 },
}
