# Library files that build alone, outside the unity batches (FERRO_LIB_UNITY_BATCH).
# Most define, in an anonymous namespace or as a static, a name that another
# file of its library defines too (small helpers such as world(), renderDevice(),
# kKeyEscape or the class registration object g_fillAtLoad), or an overload that
# makes another file's call ambiguous when both share a translation unit.
# Built alone they compile as they always did. The rest of each library builds
# cleanly as one single batch (configure a build folder with
# -DFERRO_LIB_UNITY_BATCH=100000 and compile the Unity/ files), so no batch
# boundary can bring two clashing files together. A file new to a library joins
# the batches; if it clashes, rename its helper or list it here.

# Batched (after renaming their helpers), engine/scene's five files below made
# one batch compile in 48 CPU s that took 17 before: they stay alone.
ferro_library_alone(fw_engine_scene
  CoreDrawable.cpp
  CoreDrawableKeyframe.cpp
  Pass2.cpp
  Skin.cpp
  RenderBatch.cpp)
ferro_library_alone(fw_engine_character
  Character.cpp
  CharacterPlayer.cpp
  CoreCharacterPlayer.cpp
  EquipLook.cpp
  Ncharsimple.cpp
  Nluamodel.cpp)
ferro_library_alone(fw_engine_landscape
  LoaderTerrain.cpp
  Nlandscape.cpp
  Patch.cpp
  PatchLg.cpp
  Quadtree.cpp
  Sector.cpp
  SmallTerrainBackEnd.cpp
  Terrain.cpp)
ferro_library_alone(fw_engine_nodes
  CameraNodeClasses.cpp
  CameraNodes.cpp
  EffectNodeClasses.cpp
  EmitterNodeClasses.cpp
  NPostEffect.cpp
  Nbbimage.cpp
  Nfirering.cpp
  Nparticlesystem2.cpp
  Ntape.cpp
  Ntransdyna.cpp
  PolygonNodes.cpp
  ScreenEffectNodes.cpp
  ScreenNodeClasses.cpp
  SoupNodeClasses.cpp
  TextNodeClasses.cpp
  WaterNodeClasses.cpp
  WorldNodeClasses.cpp)
ferro_library_alone(fw_engine_gui
  CellGrid.cpp
  DlgBase.cpp
  DlgMgr.cpp
  EditBox.cpp
  GUIManager.cpp
  GuiClasses.cpp
  ListBox.cpp
  ListCellClasses.cpp
  LogBox.cpp
  LogMapPageClasses.cpp
  PopMenu.cpp
  ScrollEditClasses.cpp)
ferro_library_alone(fw_game_app
  ModelView.cpp
  MyView.cpp
  battle/Battle.cpp
  battle/BattleCombatants.cpp
  battle/BattleInput.cpp
  battle/BattleStages.cpp
  characters/CharEquip.cpp
  characters/CharNamePlate.cpp
  characters/ClientCharUser.cpp
  characters/ClientCharUserNPC.cpp
  characters/ClientCharUserScript.cpp
  characters/LuaBuffers.cpp
  data/EffectRes.cpp
  hud/ActionBarInfo.cpp
  hud/DlgMainToolbar.cpp
  hud/DlgMap.cpp
  hud/DlgPortraitUser.cpp
  hud/DlgSamllMap.cpp
  hud/DlgSpeedBar.cpp
  hud/DlgSystem.cpp
  hud/DlgSystemDisplay.cpp
  hud/DlgSystemSound.cpp
  hud/DlgTimer.cpp
  hud/DlgWait.cpp
  hud/GameConfigFile.cpp
  hud/InputBox.cpp
  hud/MapSeams.cpp
  hud/SmallHud.cpp
  lua/ClientCharsLua.cpp
  lua/ClientUserLua.cpp
  lua/UserIndexLists.cpp
  play/PlayRes.cpp
  screens/Login.cpp
  screens/ScreenConsumers.cpp
  screens/SelectDialogs.cpp
  world/NpcContact.cpp
  world/PlayerLookupLua.cpp
  world/WorldBattle.cpp
  world/WorldCharState.cpp
  world/WorldChat.cpp
  world/WorldEntry.cpp
  world/WorldKeyboard.cpp
  world/WorldMouse.cpp
  world/WorldMovement.cpp
  world/WorldPopulation.cpp
  world/WorldRequests.cpp
  world/WorldShortcuts.cpp
  world/WorldTimedActions.cpp)
ferro_library_alone(fw_game_data
  lua/CommonLua.cpp
  lua/GameLua.cpp
  lua/GameRecordsLua.cpp)
ferro_library_alone(fw_game_dialogs_items
  DlgEquip.cpp
  DlgEquipMessages.cpp
  DlgEquipPoints.cpp
  DlgEquipProperties.cpp
  DlgItem.cpp
  DlgItemMessages.cpp
  DlgItemMove.cpp)
ferro_library_alone(fw_glrender
  d3d9/D3D9Formats.cpp
  d3d9/ID3D9CubeTexture.cpp
  d3d9/ID3D9Device.cpp
  d3d9/ID3D9DeviceDraw.cpp
  d3d9/ID3D9Texture.cpp
  gl/IGLDevice.cpp
  gl/IGLDeviceDraw.cpp
  gl/IGLDeviceResources.cpp
  gl/IGLDeviceTransforms.cpp
  gl/IGLTexture.cpp
  material/IShader.cpp
  material/ShaderText.cpp
  material/TextureScript.cpp
  texture/DynamicTransform.cpp
  texture/ITexMap.cpp
  texture/ITexture.cpp
  texture/PixelStoreState.cpp
  texture/TexMapGroup.cpp
  texture/TexMapText.cpp
  window/GLExtensions.cpp
  window/ID3D9Window.cpp
  window/IGLWindow.cpp)

# The script compiler's generated parser defines many macros of its own.
ferro_library_alone(fw_script compiler/ScriptGrammar.cpp)


# Runs the library's attach and detach at load and unload of the shared
# library; a test program must never pull it in with a batch neighbour.
ferro_library_alone(fw_gateway api/LibraryEntry.cpp)

# The game's dialog libraries: each of these files defines, in its anonymous
# namespace, a helper, constant or overload that another file of its library
# defines too (inventory(), localUser(), send(), show(), on(), kButtonNames,
# kStateStall, the seam files' g_installed and sizeOf(), ...).
ferro_library_alone(fw_game_dialogs_items
  DlgDisenchant.cpp
  DlgGemRemove.cpp
  DlgHomeItem.cpp
  DlgItemContainer.cpp
  DlgItemSeams.cpp
  DlgSalePacket.cpp
  DlgShellChange.cpp
  DlgStall.cpp
  DlgStallBuy.cpp
  DlgTradeGlassball.cpp
  DlgTradeNPC.cpp
  DlgTradePlayer.cpp
  ItemMall.cpp
  StallTradeSeams.cpp
  StorageSeams.cpp
  housing/ClientHome.cpp
  housing/ClientHomeLua.cpp)
ferro_library_alone(fw_game_dialogs_progression
  pets/DlgHomePet.cpp
  pets/DlgPet.cpp
  pets/DlgPetHome.cpp
  pets/DlgPetProperty.cpp
  pets/DlgPetScripts.cpp
  pets/DlgPetSeams.cpp
  pets/DlgPetWindow.cpp
  quests/BookSeams.cpp
  quests/DlgBook.cpp
  quests/QuestManage.cpp
  quests/QuestSeams.cpp
  skills/DlgSkill.cpp
  skills/DlgSkillSeams.cpp
  skills/DlgTeach.cpp
  skills/TeachSeams.cpp)
ferro_library_alone(fw_game_dialogs_social
  friends/FriendSeams.cpp
  guild/DlgGuild.cpp
  guild/DlgGuildManage.cpp
  guild/GuildSeams.cpp
  mail/DlgMailInbox.cpp
  mail/DlgMailReceive.cpp
  mail/DlgMailSend.cpp
  mail/MailSeams.cpp
  team/DlgTeam.cpp
  team/DlgTeamPortrait.cpp
  team/TeamSeams.cpp
  web/WebLua.cpp
  wedding/DlgWeddingGuest.cpp
  wedding/DlgWeddingTimeTable.cpp
  wedding/WeddingSeams.cpp)

# Files whose static initializers change state that other files read: they
# fill the engine's class table, install seams, message consumers and
# dispatcher entries, or register script functions while the program loads.
# A test program links the library archives as they are, so such a file runs
# its initializers only when the program uses one of its symbols; in a batch
# it would be linked with any neighbour the program uses and fill a seam the
# program never asked for. Alone, each is linked exactly when it is used,
# whatever the batch size. (Some are listed above for a name clash too.)
ferro_library_alone(fw_engine_gui
  ControlViews.cpp
  DlgMgr.cpp
  DlgMgrLua.cpp
  GUIManager.cpp
  GuiClasses.cpp
  ListCellClasses.cpp
  LogMapPageClasses.cpp
  PopMenu.cpp
  ScrollEditClasses.cpp)
ferro_library_alone(fw_engine_scene EngineClasses.cpp)
ferro_library_alone(fw_engine_nodes
  CameraNodeClasses.cpp
  EffectNodeClasses.cpp
  EmitterNodeClasses.cpp
  Nparticlesystem2.cpp
  ScreenNodeClasses.cpp
  SoupNodeClasses.cpp
  TextNodeClasses.cpp
  WaterNodeClasses.cpp
  WorldNodeClasses.cpp)
ferro_library_alone(fw_engine_landscape
  LandscapeImpl.cpp
  LoaderTerrain.cpp
  Nlandscape.cpp
  PatchIndices.cpp
  PatchLg.cpp
  Terrain.cpp)
ferro_library_alone(fw_engine_character
  CharacterPlayer.cpp
  CharacterPools.cpp
  CoreCharacterPlayer.cpp
  EquipLook.cpp
  Ncharsimple.cpp
  Nluamodel.cpp)
ferro_library_alone(fw_game_app
  MyView.cpp
  battle/BattleEnd.cpp
  battle/BattleInput.cpp
  battle/BattleLua.cpp
  characters/CharEffectTexts.cpp
  characters/CharEffects.cpp
  characters/ClientCharLook.cpp
  characters/ClientCharNPC.cpp
  characters/LuaBuffers.cpp
  data/ItemPrompt.cpp
  hud/DlgPortraitUser.cpp
  hud/DlgTimer.cpp
  hud/DlgWait.cpp
  lua/ClientCharsLua.cpp
  net/MsgFamily.cpp
  world/Game.cpp
  world/WorldMouse.cpp)
ferro_library_alone(fw_game_data
  lua/GameLua.cpp
  lua/GameRecordsLua.cpp)
ferro_library_alone(fw_game_battle
  BattleHint.cpp
  DlgAudienceCmd.cpp
  DlgBattleBonuds.cpp
  DlgBattleResult.cpp
  DlgUserCmd.cpp
  buffs/DlgBuffer.cpp)
ferro_library_alone(fw_game_dialogs_items
  DlgEndure.cpp
  DlgEquipMessages.cpp
  DlgInfoCard.cpp
  DlgItemSeams.cpp
  DlgShellChange.cpp
  MallShopSeams.cpp
  SaleSeams.cpp
  ServiceSeams.cpp
  StallTradeSeams.cpp
  StorageSeams.cpp
  TradeNPCSeams.cpp
  housing/ClientHomeLua.cpp
  housing/ClientHomeMessages.cpp)
ferro_library_alone(fw_game_dialogs_progression
  crafting/CraftingSeams.cpp
  pets/DlgPetDialogsSeams.cpp
  pets/DlgPetHome.cpp
  pets/DlgPetSeams.cpp
  quests/BookSeams.cpp
  quests/QuestSeams.cpp
  skills/DlgSkillSeams.cpp
  skills/TeachSeams.cpp)
ferro_library_alone(fw_game_dialogs_social
  chat/ChatSeams.cpp
  friends/FriendSeams.cpp
  guild/GuildSeams.cpp
  mail/MailSeams.cpp
  team/TeamSeams.cpp
  web/WebLua.cpp
  wedding/WeddingSeams.cpp)
ferro_library_alone(fw_vfs
  KernelFiles.cpp
  StreamApi.cpp)
ferro_library_alone(fw_script lib/BuiltinLibrary.cpp)
