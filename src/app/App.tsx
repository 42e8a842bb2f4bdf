/**
 * The root view: mounts the page-wide behaviours in their order and shows one of four views,
 * first match wins: welcome screen, provider-setup notice, settings, main screen.
 */
import { useRef } from "react";
import { useElapsedTimeTicker } from "../actions/useElapsedTimeTicker";
import { useAnalyticsTracking } from "../analytics/useAnalyticsTracking";
import { useUiStore } from "../stores/uiStore";
import { MainScreen } from "../views/main/MainScreen";
import { ProviderSetupNotice } from "../views/onboarding/ProviderSetupNotice";
import { useProviderSetupNoticeCheck } from "../views/onboarding/useProviderSetupNoticeCheck";
import { WelcomeScreen } from "../views/onboarding/WelcomeScreen";
import { SettingsScreen } from "../views/settings/SettingsScreen";
import { useAppBootstrap } from "./useAppBootstrap";
import { useBackendEvents } from "./useBackendEvents";
import { useKeyboardController } from "./useKeyboardController";

export function App() {
  // The main screen attaches the action tab bar; the keyboard controller reads it.
  const tabBarRef = useRef<HTMLDivElement>(null);
  const showWelcomeScreen = useUiStore((state) => state.showWelcomeScreen);
  const showAiProviderSetupScreen = useUiStore((state) => state.showAiProviderSetupScreen);
  const showSettings = useUiStore((state) => state.showSettings);

  // Mount order matters: analytics first (app_opened), then the start-up loads, the action
  // runner's ticker, the native event subscriptions and the keyboard controller; last the
  // provider-setup check, enabled exactly while neither the welcome screen nor the settings
  // are shown.
  useAnalyticsTracking();
  useAppBootstrap();
  useElapsedTimeTicker();
  useBackendEvents();
  useKeyboardController(tabBarRef);
  useProviderSetupNoticeCheck(!showWelcomeScreen && !showSettings);

  let view;
  if (showWelcomeScreen) view = <WelcomeScreen />;
  else if (showAiProviderSetupScreen) view = <ProviderSetupNotice />;
  else if (showSettings) view = <SettingsScreen />;
  else view = <MainScreen tabBarRef={tabBarRef} />;

  return <div className="flex h-screen w-screen flex-col overflow-hidden bg-white">{view}</div>;
}
