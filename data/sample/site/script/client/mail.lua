-- The mailbox's postage rates.
SetRateOfSendingItem(10)
SetRateOfSendingPet(100)
