// `window.settings`: the settings store, language-model profiles, the
// assistant's identity and workspaces, prompts, templates and actions.
import type { BridgeCore, Listener } from './core';
import type { Id } from './engine';

export function settingsNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    onNavigateSettings: (cb: Listener) => b.listen('settings:navigate', cb),
    get: () => c('settings_get'),
    set: (partial: unknown) => c('settings_set', { partial }),
    reset: () => c('settings_reset'),
    getDefaultPrompt: () => c('settings_get_default_prompt'),
    getDefaultCleanupPrompt: () => c('settings_get_default_cleanup_prompt'),
    getDiagnostics: () => c('settings_get_diagnostics'),
    getEffectiveUiScale: () => c<number>('settings_get_effective_ui_scale'),
    checkOllama: () => c('settings_check_ollama'),
    listOllamaModels: () => c('settings_list_ollama_models'),
    pullOllamaModel: (model: string) => c('settings_pull_ollama_model', { model }),
    cancelOllamaPull: () => c('settings_cancel_ollama_pull'),
    deleteOllamaModel: (model: string) => c('settings_delete_ollama_model', { model }),
    onOllamaPullProgress: (cb: Listener) => b.listen('ollama:pull-progress', cb),
    checkClaudeCli: () => c('settings_check_claude_cli'),
    checkCodexCli: () => c('settings_check_codex_cli'),
    openCliFix: (bin: string, state: string) => c('settings_open_cli_fix', { bin, state }),
    getApiKey: (profileId: Id) => c('settings_get_api_key', { profileId }),
    hasApiKey: (profileId: Id) => c<boolean>('settings_has_api_key', { profileId }),
    setApiKey: (profileId: Id, apiKey: string) => c('settings_set_api_key', { profileId, apiKey }),
    addLlmProfile: (profile: unknown) => c('settings_add_llm_profile', { profile }),
    updateLlmProfile: (profileId: Id, partial: unknown) =>
      c('settings_update_llm_profile', { profileId, partial }),
    deleteLlmProfile: (profileId: Id) => c('settings_delete_llm_profile', { profileId }),
    patchAgentIdentity: (patch: unknown) => c('settings_patch_agent_identity', { patch }),
    setAssistantAvailable: (on: boolean) => c('settings_set_assistant_available', { on }),
    deleteAgentIdentity: () => c('settings_delete_agent_identity'),
    setAgentMode: (mode: string) => c('settings_set_agent_mode', { mode }),
    setAgentSpeaks: (speaks: boolean) => c('settings_set_agent_speaks', { speaks }),
    addAgentWorkspace: (dir: string) => c('settings_add_agent_workspace', { dir }),
    decideWorkspaceMcpServer: (workspaceId: Id, name: string, decision: { enabled: boolean; definition: string }) =>
      c('settings_decide_workspace_mcp_server', { workspaceId, name, decision }),
    forgetWorkspaceAllowedProgram: (workspaceId: Id, program: string) =>
      c('settings_forget_workspace_allowed_program', { workspaceId, program }),
    forgetWorkspaceAllowedTool: (workspaceId: Id, server: string, tool: string) =>
      c('settings_forget_workspace_allowed_tool', { workspaceId, server, tool }),
    setWorkspaceName: (workspaceId: Id, name: string) =>
      c('settings_set_workspace_name', { workspaceId, name }),
    setWorkspaceCommands: (workspaceId: Id, choice: string, confirmed: boolean) =>
      c('settings_set_workspace_commands', { workspaceId, choice, confirmed }),
    setWorkspaceWebSearch: (workspaceId: Id, on: boolean) =>
      c('settings_set_workspace_web_search', { workspaceId, on }),
    deleteAgentWorkspace: (workspaceId: Id) => c('settings_delete_agent_workspace', { workspaceId }),
    selectAgentWorkspace: (workspaceId: Id) => c('settings_select_agent_workspace', { workspaceId }),
    openTab: (tab?: string | null) => c('settings_open', { tab }),
    onboardingSummaryOptions: () => c('settings_onboarding_summary_options'),
    setOnboardingSummarization: (pick: unknown, completeOnboarding: boolean) =>
      c('settings_set_onboarding_summarization', { pick, completeOnboarding }),
    addPrompt: (prompt: unknown) => c('settings_add_prompt', { prompt }),
    updatePrompt: (promptId: Id, partial: unknown) => c('settings_update_prompt', { promptId, partial }),
    deletePrompt: (promptId: Id) => c('settings_delete_prompt', { promptId }),
    getDefaultTemplateBody: () => c('settings_get_default_template_body'),
    addDocumentTemplate: (template: unknown) => c('settings_add_document_template', { template }),
    updateDocumentTemplate: (templateId: Id, partial: unknown) =>
      c('settings_update_document_template', { templateId, partial }),
    deleteDocumentTemplate: (templateId: Id) => c('settings_delete_document_template', { templateId }),
    addPostMeetingAction: (action: unknown) => c('settings_add_post_meeting_action', { action }),
    updatePostMeetingAction: (actionId: Id, partial: unknown) =>
      c('settings_update_post_meeting_action', { actionId, partial }),
    deletePostMeetingAction: (actionId: Id) => c('settings_delete_post_meeting_action', { actionId }),
    reorderPostMeetingActions: (actionIds: Id[]) =>
      c('settings_reorder_post_meeting_actions', { actionIds }),
    addDictationOverride: (appOverride: unknown) =>
      c('settings_add_dictation_override', { appOverride }),
    updateDictationOverride: (id: Id, patch: unknown) =>
      c('settings_update_dictation_override', { id, patch }),
    removeDictationOverride: (id: Id) => c('settings_remove_dictation_override', { id }),
    onChange: (cb: Listener) => b.listen('settings:changed', cb),
    onPersistError: (cb: Listener) => b.listen('settings:persist-failed', cb),
  };
}
