// `window.agent`: the assistant's turns, its ear button, voice and workspaces.
import type { BridgeCore, Listener } from './core';
import type { Id } from './engine';

export function agentNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    earLook: () => c('agent_ear_look'),
    earClick: () => c('agent_ear_click'),
    hear: (id: Id) => c('agent_hear', { id }),
    sayAgain: (id: Id) => c('agent_say_again', { id }),
    stopSpeaking: (id: Id) => c('agent_stop_speaking', { id }),
    voices: () => c('agent_voices'),
    previewVoice: (voice: string) => c('agent_voice_preview', { voice }),
    onVoicePreviewStarted: (cb: Listener) => b.listen('agent:voice-preview-started', cb),
    earDrag: () => c('agent_ear_drag'),
    earOpen: () => c('agent_ear_open'),
    earFit: (report: unknown) => c('agent_ear_fit', { report }),
    bubbleHide: () => c('agent_bubble_hide'),
    copy: (text: string) => c('agent_copy', { text }),
    bubbleHeight: (height: number) => c('agent_bubble_height', { height }),
    ask: (question: string) => c('agent_ask', { question }),
    askAgain: (id: Id) => c('agent_ask_again', { id }),
    doNextStep: (id: Id) => c('agent_do_next_step', { id }),
    skipNextStep: (id: Id) => c('agent_skip_next_step', { id }),
    nextSteps: () => c('agent_next_steps'),
    stop: () => c('agent_stop'),
    startOver: () => c('agent_start_over'),
    turnState: () => c('agent_turn_state'),
    profile: () => c('agent_profile'),
    decide: (id: Id, answer: unknown) => c('agent_decide', { id, answer }),
    waitingConsent: () => c('agent_waiting_consent'),
    mcpServers: (workspaceId?: Id | null) => c('agent_mcp_servers', { workspaceId }),
    canListen: () => c('agent_can_listen'),
    listenStart: () => c('agent_listen_start'),
    listenStop: () => c('agent_listen_stop'),
    stopLatch: () => c('agent_latch_stop'),
    workspaceMenu: () => c('agent_workspace_menu'),
    switchWorkspace: (id: Id) => c('agent_use_workspace', { id }),
    confirmSwitch: (workspaceId: Id, grants: unknown) =>
      c('agent_confirm_switch', { workspaceId, grants }),
    addWorkspace: (dir: string) => c('agent_add_workspace', { dir }),
    pickFolder: () => c('agent_pick_folder'),
    downloadVoicePack: () => c('download_agent_voice_pack'),
  };
}
