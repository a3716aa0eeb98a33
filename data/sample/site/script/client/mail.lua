-- The mailbox's postage rates (the rate functions come with the mail
-- dialogs; a program without them leaves the rates as they are).
if SetRateOfSendingItem ~= nil then
    SetRateOfSendingItem(10)
    SetRateOfSendingPet(100)
end
