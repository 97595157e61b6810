//! A small inventory service: items, a store trait and a file-backed store.
use std::collections::HashMap;
use std::fs;
use serde::{Deserialize, Serialize};

#[derive(Debug, Clone, Serialize, Deserialize)]
pub struct Item {
    pub sku: String,
    pub quantity: u32,
}

#[derive(Debug)]
pub enum StoreError {
    NotFound(String),
    Io(std::io::Error),
}

pub trait Store {
    fn get(&self, sku: &str) -> Result<Item, StoreError>;
    fn put(&mut self, item: Item) -> Result<(), StoreError>;
    fn count(&self) -> usize {
        0
    }
}

pub struct FileStore {
    path: String,
    cache: HashMap<String, Item>,
}

impl FileStore {
    pub fn open(path: &str) -> Result<FileStore, StoreError> {
        let text = fs::read_to_string(path).map_err(StoreError::Io)?;
        let mut store = FileStore { path: path.to_string(), cache: HashMap::new() };
        for line in text.lines() {
            if let Some(item) = parse_line(line) {
                store.cache.insert(item.sku.clone(), item);
            }
        }
        Ok(store)
    }

    fn save(&self) -> Result<(), StoreError> {
        let body: Vec<String> = self.cache.values().map(format_item).collect();
        std::fs::write(&self.path, body.join("\n")).map_err(StoreError::Io)
    }
}

impl Store for FileStore {
    fn get(&self, sku: &str) -> Result<Item, StoreError> {
        self.cache.get(sku).cloned().ok_or_else(|| StoreError::NotFound(sku.to_string()))
    }

    fn put(&mut self, item: Item) -> Result<(), StoreError> {
        self.cache.insert(item.sku.clone(), item);
        self.save()
    }
}

fn parse_line(line: &str) -> Option<Item> {
    let (sku, qty) = line.split_once(',')?;
    Some(Item { sku: sku.to_string(), quantity: qty.trim().parse().ok()? })
}

fn format_item(item: &Item) -> String {
    format!("{},{}", item.sku, item.quantity)
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn parses_a_line() {
        let item = parse_line("abc, 3").unwrap();
        assert_eq!(item.quantity, 3);
    }
}
