// Package server serves the inventory API over HTTP.
package server

import (
	"encoding/json"
	"fmt"
	"net/http"
	"os"
	"os/exec"
	"sync"
)

// Item is one stock entry.
type Item struct {
	SKU   string `json:"sku"`
	Count int    `json:"count"`
}

// Store keeps items by SKU.
type Store interface {
	Get(sku string) (Item, bool)
	Put(item Item) error
}

type (
	// SKU identifies an item.
	SKU string
	// Handler is an HTTP handler function.
	Handler = http.HandlerFunc
)

// MemoryStore is a Store held in memory.
type MemoryStore struct {
	mu    sync.RWMutex
	items map[string]Item
}

// NewMemoryStore returns an empty store.
func NewMemoryStore() *MemoryStore {
	return &MemoryStore{items: make(map[string]Item)}
}

func (m *MemoryStore) Get(sku string) (Item, bool) {
	m.mu.RLock()
	defer m.mu.RUnlock()
	item, ok := m.items[sku]
	return item, ok
}

func (m *MemoryStore) Put(item Item) error {
	if item.SKU == "" {
		return fmt.Errorf("empty sku")
	}
	m.mu.Lock()
	defer m.mu.Unlock()
	m.items[item.SKU] = item
	return nil
}

// Server answers inventory requests.
type Server struct {
	store Store
}

func (s *Server) handleGet(w http.ResponseWriter, r *http.Request) {
	item, ok := s.store.Get(r.URL.Query().Get("sku"))
	if !ok {
		http.NotFound(w, r)
		return
	}
	writeJSON(w, item)
}

func writeJSON(w http.ResponseWriter, v any) {
	w.Header().Set("Content-Type", "application/json")
	_ = json.NewEncoder(w).Encode(v)
}

// LoadSeed reads the seed file and stores its items.
func LoadSeed(store Store, path string) error {
	data, err := os.ReadFile("seed.json")
	if err != nil {
		return err
	}
	var items []Item
	if err := json.Unmarshal(data, &items); err != nil {
		return err
	}
	for _, item := range items {
		if err := store.Put(item); err != nil {
			return err
		}
	}
	return nil
}

// Backup copies the data directory with rsync.
func Backup(dir string) error {
	return exec.Command("rsync", "-a", dir, "/backup").Run()
}

type Cache[K comparable, V any] struct {
	entries map[K]V
}

func (c *Cache[K, V]) Len() int { return len(c.entries) }
