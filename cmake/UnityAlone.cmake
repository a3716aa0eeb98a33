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
  models/CoreDrawable.cpp
  models/CoreDrawableKeyframe.cpp
  render/RenderBatch.cpp
  skins/Pass2.cpp
  skins/Skin.cpp)
ferro_library_alone(fw_engine_animation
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
  billboards/CameraNodeClasses.cpp
  billboards/CameraNodes.cpp
  billboards/Nbbimage.cpp
  effects/EffectNodeClasses.cpp
  effects/Ntape.cpp
  effects/Ntransdyna.cpp
  lensflare/LensFlareNodeClasses.cpp
  lod/LodNodeClasses.cpp
  particles/EmitterNodeClasses.cpp
  particles/Nfirering.cpp
  particles/Nparticlesystem2.cpp
  portals/PortalNodeClasses.cpp
  screeneffects/NPostEffect.cpp
  screeneffects/PolygonNodes.cpp
  screeneffects/ScreenEffectNodes.cpp
  screeneffects/ScreenNodeClasses.cpp
  sound/SoundNodeClasses.cpp
  soup/SoupNodeClasses.cpp
  text/TextNodeClasses.cpp
  water/WaterNodeClasses.cpp)
ferro_library_alone(fw_engine_gui
  controls/CellGrid.cpp
  controls/ListBox.cpp
  controls/ListCellClasses.cpp
  controls/LogMapPageClasses.cpp
  display/GUIManager.cpp
  display/GuiClasses.cpp
  dlg/DlgBase.cpp
  dlg/DlgMgr.cpp
  popups/PopMenu.cpp
  textboxes/EditBox.cpp
  textboxes/LogBox.cpp
  textboxes/ScrollEditClasses.cpp)
ferro_library_alone(fw_game
  app/ModelView.cpp
  app/MyView.cpp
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
  hud/MapRows.cpp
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
ferro_library_alone(fw_game
  lua/CommonLua.cpp
  lua/GameLua.cpp
  lua/GameRecordsLua.cpp)
ferro_library_alone(fw_game
  dialogs/items/DlgEquip.cpp
  dialogs/items/DlgEquipMessages.cpp
  dialogs/items/DlgEquipPoints.cpp
  dialogs/items/DlgEquipProperties.cpp
  dialogs/items/DlgItem.cpp
  dialogs/items/DlgItemMessages.cpp
  dialogs/items/DlgItemMove.cpp)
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

# Runs the library's attach and detach at load and unload of the shared
# library; a test program must never pull it in with a batch neighbour.
ferro_library_alone(fw_gateway api/LibraryEntry.cpp)

# The game's dialog libraries: each of these files defines, in its anonymous
# namespace, a helper, constant or overload that another file of its library
# defines too (inventory(), localUser(), send(), show(), on(), kButtonNames,
# kStateStall, the row files' g_installed and sizeOf(), ...).
ferro_library_alone(fw_game
  dialogs/items/DlgDisenchant.cpp
  dialogs/items/DlgGemRemove.cpp
  dialogs/items/DlgHomeItem.cpp
  dialogs/items/DlgItemContainer.cpp
  dialogs/items/DlgItemRows.cpp
  dialogs/items/DlgSalePacket.cpp
  dialogs/items/DlgShellChange.cpp
  dialogs/items/DlgStall.cpp
  dialogs/items/DlgStallBuy.cpp
  dialogs/items/DlgTradeGlassball.cpp
  dialogs/items/DlgTradeNPC.cpp
  dialogs/items/DlgTradePlayer.cpp
  dialogs/items/ItemMall.cpp
  dialogs/items/StallTradeRows.cpp
  dialogs/items/StorageRows.cpp
  dialogs/items/housing/ClientHome.cpp
  dialogs/items/housing/ClientHomeLua.cpp)
ferro_library_alone(fw_game
  dialogs/progression/pets/DlgHomePet.cpp
  dialogs/progression/pets/DlgPet.cpp
  dialogs/progression/pets/DlgPetProperty.cpp
  dialogs/progression/pets/DlgPetRows.cpp
  dialogs/progression/pets/DlgPetScripts.cpp
  dialogs/progression/pets/DlgPetWindow.cpp
  dialogs/progression/quests/BookRows.cpp
  dialogs/progression/quests/DlgBook.cpp
  dialogs/progression/quests/QuestManage.cpp
  dialogs/progression/quests/QuestRows.cpp
  dialogs/progression/skills/DlgSkill.cpp
  dialogs/progression/skills/DlgSkillRows.cpp
  dialogs/progression/skills/DlgTeach.cpp)
ferro_library_alone(fw_game
  dialogs/social/friends/FriendRows.cpp
  dialogs/social/guild/DlgGuild.cpp
  dialogs/social/guild/DlgGuildManage.cpp
  dialogs/social/guild/GuildRows.cpp
  dialogs/social/mail/DlgMailInbox.cpp
  dialogs/social/mail/DlgMailReceive.cpp
  dialogs/social/mail/DlgMailSend.cpp
  dialogs/social/mail/MailRows.cpp
  dialogs/social/team/DlgTeam.cpp
  dialogs/social/team/DlgTeamPortrait.cpp
  dialogs/social/team/TeamRows.cpp
  dialogs/social/web/WebLua.cpp
  dialogs/social/wedding/DlgWeddingGuest.cpp
  dialogs/social/wedding/DlgWeddingTimeTable.cpp
  dialogs/social/wedding/WeddingRows.cpp)

# Files whose static initializers change state that other files read: they
# fill the engine's class table, the view's seams, the game's table rows
# (message consumers, frame steps) and dispatcher entries, or register script
# functions while the program loads.
# A test program links the library archives as they are, so such a file runs
# its initializers only when the program uses one of its symbols; in a batch
# it would be linked with any neighbour the program uses and fill a seam or
# row the program never asked for. Alone, each is linked exactly when it is used,
# whatever the batch size. (Some are listed above for a name clash too.)
ferro_library_alone(fw_engine_gui
  controls/ListCellClasses.cpp
  controls/LogMapPageClasses.cpp
  display/ControlViews.cpp
  display/GUIManager.cpp
  display/GuiClasses.cpp
  dlg/DlgMgr.cpp
  dlg/DlgMgrLua.cpp
  popups/PopMenu.cpp
  textboxes/ScrollEditClasses.cpp)
ferro_library_alone(fw_engine_scene files/EngineClasses.cpp)
ferro_library_alone(fw_engine_nodes
  billboards/CameraNodeClasses.cpp
  effects/EffectNodeClasses.cpp
  lensflare/LensFlareNodeClasses.cpp
  lod/LodNodeClasses.cpp
  particles/EmitterNodeClasses.cpp
  particles/Nparticlesystem2.cpp
  portals/PortalNodeClasses.cpp
  screeneffects/ScreenNodeClasses.cpp
  sound/SoundNodeClasses.cpp
  soup/SoupNodeClasses.cpp
  text/TextNodeClasses.cpp
  water/WaterNodeClasses.cpp)
ferro_library_alone(fw_engine_landscape
  LandscapeImpl.cpp
  LoaderTerrain.cpp
  Nlandscape.cpp
  PatchIndices.cpp
  PatchLg.cpp
  Terrain.cpp)
ferro_library_alone(fw_engine_animation
  CharacterPlayer.cpp
  CharacterPools.cpp
  CoreCharacterPlayer.cpp
  EquipLook.cpp
  Ncharsimple.cpp
  Nluamodel.cpp)
ferro_library_alone(fw_game
  app/MyView.cpp
  battle/BattleEnd.cpp
  battle/BattleInput.cpp
  battle/BattleLua.cpp
  characters/CharEffectTexts.cpp
  characters/CharEffects.cpp
  characters/ClientCharLook.cpp
  characters/ClientCharNPC.cpp
  characters/LuaBuffers.cpp
  dialogs/items/ItemPromptTexts.cpp
  dialogs/items/ItemPrompts.cpp
  hud/DlgPortraitUser.cpp
  hud/DlgTimer.cpp
  hud/DlgWait.cpp
  lua/ClientCharsLua.cpp
  net/MsgFamily.cpp
  world/Game.cpp
  world/WorldMouse.cpp)
ferro_library_alone(fw_game
  lua/GameLua.cpp
  lua/GameRecordsLua.cpp)
ferro_library_alone(fw_game
  battle/BattleHint.cpp
  battle/DlgAudienceCmd.cpp
  battle/DlgBattleBonuds.cpp
  battle/DlgBattleResult.cpp
  battle/DlgUserCmd.cpp
  battle/buffs/DlgBuffer.cpp)
ferro_library_alone(fw_game
  dialogs/items/DlgEndure.cpp
  dialogs/items/DlgEquipMessages.cpp
  dialogs/items/DlgInfoCard.cpp
  dialogs/items/DlgItemRows.cpp
  dialogs/items/DlgShellChange.cpp
  dialogs/items/MallShopRows.cpp
  dialogs/items/SaleRows.cpp
  dialogs/items/ServiceRows.cpp
  dialogs/items/StallTradeRows.cpp
  dialogs/items/StorageRows.cpp
  dialogs/items/TradeNPCRows.cpp
  dialogs/items/housing/ClientHomeLua.cpp
  dialogs/items/housing/ClientHomeMessages.cpp)
ferro_library_alone(fw_game
  dialogs/progression/crafting/CraftingRows.cpp
  dialogs/progression/pets/DlgPetDialogsRows.cpp
  dialogs/progression/pets/DlgPetRows.cpp
  dialogs/progression/quests/BookRows.cpp
  dialogs/progression/quests/QuestRows.cpp
  dialogs/progression/skills/DlgSkillRows.cpp)
ferro_library_alone(fw_game
  dialogs/social/chat/ChatRows.cpp
  dialogs/social/friends/FriendRows.cpp
  dialogs/social/guild/GuildRows.cpp
  dialogs/social/mail/MailRows.cpp
  dialogs/social/team/TeamRows.cpp
  dialogs/social/web/WebLua.cpp
  dialogs/social/wedding/WeddingRows.cpp)
ferro_library_alone(fw_vfs
  KernelFiles.cpp
  StreamApi.cpp)
ferro_library_alone(fw_script lib/BuiltinLibrary.cpp)
